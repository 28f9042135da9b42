#pragma once

#include <QWidget>

#include "core/app/BasicClass.h"

class QFontMetrics;
class QPainter;

// One client of the account (a session record) as a row: "平台 · 主机 · MM-dd HH:mm"
// (Sessions::clientText) on the left, and "本机" at the right end when it is this
// client. A host too long for the row is elided in its middle, so the platform and the
// time stay whole; only when even they do not fit is the line cut at its end.
class ClientRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr int kSide = 16;

    explicit ClientRow(const BasicClass& client, QWidget* parent = nullptr);

    const BasicClass& client() const { return m_client; }
    // Whether the row says "本机".
    bool marked() const;
    // The line as drawn at the row's current width.
    QString shownText() const;

    // The line of `client` fitted into `width` pixels of `metrics`.
    static QString fitted(const BasicClass& client, const QFontMetrics& metrics, int width);
    // Paints the line of `client` (and its mark) into `area`, vertically centred.
    static void paintLine(QPainter* painter, const QRect& area, const BasicClass& client,
                          const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BasicClass m_client;
};
