#pragma once

#include <QStringList>

// Records every line the program writes through Qt's logging while it exists (and
// still passes them on to the console).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    QString text() const { return lines().join(QLatin1Char('\n')); }
    bool contains(const QString& fragment) const { return text().contains(fragment); }
    int count(const QString& fragment) const;
    void clear();
};
