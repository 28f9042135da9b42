#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QPushButton;

// The task-group choice: a blue button "选择保存任务组" with a down arrow and a flat
// button showing the value; pressing either calls the callback. A value too long for
// the room is cut with "…" and shown whole in the button's tooltip. Object names:
// "selectButton", "valueButton".
class DropdownSelectView : public QWidget {
    Q_OBJECT
public:
    DropdownSelectView(const QString& value, std::function<void()> onPress,
                       QWidget* parent = nullptr);
    QString value() const;
    void setValue(const QString& value);
    QAbstractButton* selectButton() const;
    QAbstractButton* valueButton() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void press();

    std::function<void()> onPress_;
    QString value_text_;
    QPushButton* select_ = nullptr;
    QPushButton* value_ = nullptr;
};
