#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include "core/app/BasicClass.h"

// A row of the list dialogs and pages: an optional icon, the label on the left, the
// value in grey and a chevron on the right, a thin line under it. Label and value are
// drawn as plain text. A row that acts takes the keyboard focus and a press of Enter.
class ListRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr int kIconHeight = 64;  // a row with an icon of 40 × 40
    static constexpr int kIconSize = 40;

    // `icon` is an image resource ("" for none).
    ListRow(const BasicClass& row, bool acts, QWidget* parent = nullptr, const QString& icon = {});

    const BasicClass& row() const { return m_row; }
    bool hasIcon() const { return !m_icon.isNull(); }

    // The grey band between two sections of rows.
    static QWidget* band(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BasicClass m_row;
    bool m_acts;
    QPixmap m_icon;
};
