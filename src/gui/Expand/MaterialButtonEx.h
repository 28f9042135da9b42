#pragma once

#include <QPushButton>

#include <functional>
#include <optional>

// The standard push button: radius 6, bold label of size 16, 36 high unless told.
// Blue with white text; grey with dimmed text when greyed. Greyed changes only the
// look: a press always calls the callback.
class MaterialButtonEx : public QPushButton {
    Q_OBJECT
public:
    MaterialButtonEx(const QString& label, std::function<void()> onPress, bool greyed = false,
                     std::optional<int> height = std::nullopt, QWidget* parent = nullptr);

    bool greyed() const;
    void setGreyed(bool greyed);

private:
    static constexpr int kDefaultHeight = 36;

    void applyLook();

    std::function<void()> onPress_;
    bool greyed_ = false;
};
