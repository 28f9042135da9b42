#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

// The content of the folder dialog: the labelled folder field, 600 wide, and the
// button "浏览" beside it. Object names: "folderField", "browseButton".
class SaveInputView : public QWidget {
    Q_OBJECT
public:
    SaveInputView(const QString& prefill, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QPushButton* browseButton() const { return m_browse; }

private:
    QLineEdit* m_field = nullptr;
    QPushButton* m_browse = nullptr;
};
