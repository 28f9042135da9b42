#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class TopRightCloseView;

// The frame shared by the login and register pages: a blue app bar with the page's
// title and a close icon, and beneath it a white card of a fixed size centred on a
// grey page, opened by a close control in its top right corner and a round picture.
// The page's fields go into `fields`.
struct AccountFrame {
    QAbstractButton* barClose = nullptr;  // object name "closeButton"
    TopRightCloseView* cardClose = nullptr;
    QWidget* card = nullptr;  // object name "accountCard"
    QVBoxLayout* fields = nullptr;

    // Builds the frame on `page`; both close controls call `onClose`.
    static AccountFrame build(QWidget* page, const QString& title, QSize cardSize,
                              const QString& picture, std::function<void()> onClose);

    // A field's label ("账号:" ...), then the one-line field under it.
    static void addField(QVBoxLayout* layout, const QString& label, QLineEdit* field,
                         const QString& hint);
    // The red error line: up to three lines, cut with "…", hidden while empty.
    static ElidedLabel* makeErrorLine(QWidget* parent);
    static void setErrorLine(ElidedLabel* line, const QString& text);
};
