#pragma once

#include <QWidget>

#include <functional>

#include "core/app/BasicClass.h"
#include "core/store/Objects.h"

class ElidedLabel;
class MaterialButtonEx;
class QLabel;

// One result row: its label, its value (at most three lines), the action button
// ("下载" or "打开") and "复制". The action button is greyed on the title row.
class GetVideoCell : public QWidget {
    Q_OBJECT
public:
    GetVideoCell(const QString& label, const QString& value, const QString& actionText,
                 std::function<void()> onCopy, std::function<void()> onAct,
                 QWidget* parent = nullptr);

    // Shows a row: its label, its value, "打开"/"下载" by its local path, and a greyed
    // action button when the row is a title (which has nothing to download).
    void setRow(const BasicClass& row);
    void setContent(const QString& label, const QString& value, const QString& actionText,
                    bool greyed = false);

    QString label() const;
    QString value() const;
    MaterialButtonEx* actionButton() const { return m_act; }
    MaterialButtonEx* copyButton() const { return m_copy; }
    ElidedLabel* valueView() const { return m_value; }

    // "打开" when a file exists at the row's local path, "下载" otherwise.
    static QString actionTextFor(const QString& path);

    // The rows of a material: its title, its video address (with the video's local
    // path) and its cover address (with the cover's local path).
    static BasicClass titleRow(const MaterialObject& m);
    static BasicClass videoRow(const MaterialObject& m);
    static BasicClass coverRow(const MaterialObject& m);

private:
    QLabel* m_label = nullptr;
    ElidedLabel* m_value = nullptr;
    MaterialButtonEx* m_act = nullptr;
    MaterialButtonEx* m_copy = nullptr;
};
