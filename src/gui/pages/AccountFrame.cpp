/*
 * Builds the common look of an account page: a coloured bar with a title and a close button, and
 * below it a centred card with a second close button, a round picture and an empty column for
 * fields. A page calls build once, then fills the returned fields layout with addField and its own
 * widgets. The error line is made separately, starts hidden and is switched by setErrorLine. The
 * returned struct points at widgets that belong to the page, so its pointers are good only while
 * the page lives.
 */
#include "gui/pages/AccountFrame.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/kit/ElidedLabel.h"
#include "gui/kit/TextAppBar.h"
#include "gui/kit/TopRightCloseView.h"
#include "gui/kit/icons.h"
#include "gui/kit/ui.h"

namespace {

constexpr int kBarHeight = 56;
constexpr int kPicture = 64;
constexpr int kFieldHeight = 36;
constexpr int kSideMargin = 24;

}  // namespace

// Installs a layout on the page, so the page must not have one yet: Qt refuses a second. Both
// close buttons run the same onClose, which may be empty.
AccountFrame AccountFrame::build(QWidget* page, const QString& title, QSize cardSize,
                                 const QString& picture, std::function<void()> onClose) {
    AccountFrame frame;
    // A child widget does not paint its own background by default; without this the Window colour
    // set below would not show.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF2, 0xF5));
    page->setPalette(palette);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(kBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#appBar { background: %1; }").arg(ui::accentName()));
    auto* barLayout = new QHBoxLayout(bar);
    // The wide left margin offsets the close button at the right end, which keeps the title near
    // the middle of the bar.
    barLayout->setContentsMargins(56, 0, 8, 0);
    auto* titleLabel = new TextAppBar(title, bar);
    titleLabel->setObjectName(QStringLiteral("appBarTitle"));
    barLayout->addWidget(titleLabel, 1, Qt::AlignCenter);
    auto* close = TextAppBar::closeButton(bar);
    // With the page as context, the connection ends when the page is destroyed. The callback is
    // captured by value, so it outlives this call, and it is tested because calling an empty
    // std::function throws.
    QObject::connect(close, &QToolButton::clicked, page, [onClose] {
        if (onClose) onClose();
    });
    barLayout->addWidget(close);
    frame.barClose = close;
    layout->addWidget(bar);

    // The card, centred both ways in the rest of the page.
    auto* body = new QGridLayout();
    body->setContentsMargins(16, 16, 16, 16);
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("accountCard"));
    // The card keeps this size however large the page is; the grid cell around it takes up the
    // difference.
    card->setFixedSize(cardSize);
    // The sheet also applies to widgets added to the card later. Labels are matched by the name
    // that addField sets, and a button gets the link look through the dynamic property textButton,
    // which should be set before the button is first styled. The single arg call fills all the %1
    // marks with the accent colour.
    card->setStyleSheet(
        QStringLiteral(
            "#accountCard { background: white; border: 1px solid #E3E7EA; border-radius: 8px; }"
            "QLabel#fieldLabel { color: #424242; font-size: 14px; }"
            "QLineEdit { font-size: 14px; border: 1px solid #CFD8DC; border-radius: 6px;"
            " padding: 0 8px; background: white; color: #212121;"
            " lineedit-password-character: 8226; }"
            "QLineEdit:focus { border: 1px solid %1; }"
            "QPushButton[textButton=\"true\"] { color: %1; font-size: 14px; border: none;"
            " background: transparent; padding: 4px 8px; }"
            "QPushButton[textButton=\"true\"]:hover { text-decoration: underline; }"
            "QPushButton[textButton=\"true\"]:focus { text-decoration: underline; }")
            .arg(ui::accentName()));
    body->addWidget(card, 0, 0, Qt::AlignCenter);
    layout->addLayout(body, 1);
    frame.card = card;

    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 6, 0, 0);
    cardLayout->setSpacing(0);
    frame.cardClose = new TopRightCloseView(
        [onClose] {
            if (onClose) onClose();
        },
        card);
    auto* closeRow = new QHBoxLayout();
    closeRow->setContentsMargins(6, 0, 6, 0);
    closeRow->addWidget(frame.cardClose);
    cardLayout->addLayout(closeRow);

    auto* pictureLabel = new QLabel(card);
    pictureLabel->setObjectName(QStringLiteral("picture"));
    pictureLabel->setPixmap(icons::roundPicture(picture, kPicture));
    pictureLabel->setFixedSize(kPicture, kPicture);
    cardLayout->addWidget(pictureLabel, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(12);

    frame.fields = new QVBoxLayout();
    frame.fields->setContentsMargins(kSideMargin, 0, kSideMargin, 20);
    frame.fields->setSpacing(6);
    // The stretch hands the column all the height left below the picture.
    cardLayout->addLayout(frame.fields, 1);
    return frame;
}

void AccountFrame::addField(QVBoxLayout* layout, const QString& label, QLineEdit* field,
                            const QString& hint) {
    // The label is created under the field's own parent, so the field should be given its parent
    // before this call.
    auto* labelView = ui::plainLabel(label, field->parentWidget());
    labelView->setObjectName(QStringLiteral("fieldLabel"));
    // Ties the label to its field, a relation that accessibility tools can use to name the input.
    labelView->setBuddy(field);
    field->setPlaceholderText(hint);
    field->setFixedHeight(kFieldHeight);
    layout->addWidget(labelView);
    layout->addWidget(field);
    // Extra room after the pair, so a label stands closer to its own field than to the one above
    // it.
    layout->addSpacing(6);
}

// Returns the line hidden and in no layout; the caller places it. While hidden it takes up no room
// in a layout.
ElidedLabel* AccountFrame::makeErrorLine(QWidget* parent) {
    auto* line = new ElidedLabel(3, parent);
    line->setObjectName(QStringLiteral("errorLine"));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, QColor(0xE5, 0x39, 0x35));
    line->setPalette(palette);
    QFont font = line->font();
    font.setPixelSize(13);
    line->setFont(font);
    line->hide();
    return line;
}

// Empty text hides the line and gives its space back to the layout, so clearing an error and
// showing one go through the same call.
void AccountFrame::setErrorLine(ElidedLabel* line, const QString& text) {
    line->setText(text);
    line->setVisible(!text.isEmpty());
}
