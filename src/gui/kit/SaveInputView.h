#pragma once

#include <QWidget>

class MaterialButtonEx;
class QLabel;
class QLineEdit;

// The content of the folder dialog: the labelled folder field, 600 wide, and the
// button "浏览" beside it (a MaterialButtonEx whose press its creator connects), and
// under them a red line that says why a folder was refused (hidden until then;
// editing the field hides it). Object names: "folderField", "browseButton",
// "errorLabel".
class SaveInputView : public QWidget {
    Q_OBJECT
public:
    SaveInputView(const QString& prefill, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    MaterialButtonEx* browseButton() const { return m_browse; }
    QLabel* errorLabel() const { return m_error; }
    void showError(const QString& text);

private:
    QLineEdit* m_field = nullptr;
    MaterialButtonEx* m_browse = nullptr;
    QLabel* m_error = nullptr;
};
