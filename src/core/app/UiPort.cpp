#include "core/app/UiPort.h"

#include <QDebug>

namespace {

// Used while no interface is installed: tells the console and answers nothing.
class LogOnlyPort final : public UiPort {
public:
    void toast(const QString& text) override { qInfo().noquote() << text; }
    void showProgress(const QString& title, std::function<void()>) override {
        qInfo().noquote() << title;
    }
    void dismissProgress() override {}
    void askSaveFolder(const QString&, std::function<void(const QString&)>) override {
        qWarning().noquote() << QStringLiteral("错误:没有可用的界面来选择保存目录");
    }
};

UiPort*& installed() {
    static UiPort* port = nullptr;
    return port;
}

}  // namespace

UiPort* UiPort::current() {
    static LogOnlyPort fallback;
    return installed() ? installed() : &fallback;
}

void UiPort::install(UiPort* port) { installed() = port; }
