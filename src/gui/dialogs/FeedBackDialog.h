#pragma once

#include <QWidget>

#include "gui/kit/ModalLayer.h"

class MaterialButtonEx;
class QAbstractButton;
class QPlainTextEdit;

// The content of the feedback dialog: a text field with a button that empties it, and
// "提交", which sends the text to the cloud (at least 16 characters) with the account
// that was logged in when the view was made. `sent` follows a delivered feedback; a
// failed one is reported and its text kept.
class FeedDialog : public QWidget {
    Q_OBJECT
public:
    explicit FeedDialog(QWidget* parent = nullptr);

    static constexpr int kMinLength = 16;  // characters (UTF-16 code units)

    void submit();

    const QString& account() const { return m_account; }
    bool busy() const { return m_busy; }
    QPlainTextEdit* field() const { return m_field; }
    QAbstractButton* clearButton() const { return m_clear; }
    MaterialButtonEx* submitButton() const { return m_submit; }

signals:
    void sent();

private:
    QString m_account;
    QPlainTextEdit* m_field = nullptr;
    QAbstractButton* m_clear = nullptr;
    MaterialButtonEx* m_submit = nullptr;
    bool m_busy = false;
};

// The feedback dialog ("问题反馈"), 500 wide and 60 % of the window's height; a press
// beside it does not close it. It closes after a delivered feedback or by its close
// button.
class FeedBackDialog : public ModalPanel {
    Q_OBJECT
public:
    // Opens the dialog and returns it at once.
    static FeedBackDialog* show();

    FeedDialog* content() const { return m_content; }
    QAbstractButton* closeButton() const { return m_close; }

    QSize sizeHint() const override;

private:
    FeedBackDialog();

    FeedDialog* m_content = nullptr;
    QAbstractButton* m_close = nullptr;
};
