/*
 * Hands what the core asks of the interface to the installed port, or to a log-only one while none
 * is installed. current() chooses on each call from the single pointer kept in installed(). The
 * base bodies serve ports that override only part of the interface: toastWithAction() and
 * confirmDestructive() forward to simpler requests, and questions are logged without an answer.
 */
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

// Returned by reference so that install() can assign it; null selects the fallback in current().
UiPort*& installed() {
    static UiPort* port = nullptr;
    return port;
}

}  // namespace

void UiPort::toastWithAction(const QString& text, const QString&, std::function<void()>, int) {
    toast(text);
}

void UiPort::showMask(const QString& text, std::function<void()>) {
    qInfo().noquote() << text;
}

// There is no notice to wait for, so done runs at once; a caller that continues in it would
// otherwise stall.
void UiPort::dismissNotice(std::function<void()> done) {
    if (done) done();
}

void UiPort::confirmDestructive(const QString& title, const QString& message,
                                std::function<void(bool)> answer) {
    confirm(title, message, std::move(answer));
}

void UiPort::confirm(const QString& title, const QString& message, std::function<void(bool)>) {
    qInfo().noquote() << title << message;
}

void UiPort::askText(const QString& title, const QString& label,
                     std::function<void(const QString&)>) {
    qInfo().noquote() << title << label;
}

void UiPort::inform(const QString& message, std::function<void()>) {
    qInfo().noquote() << message;
}

void UiPort::copyText(const QString& text) {
    qInfo().noquote() << text;
}

void UiPort::openUrl(const QString& url) {
    qInfo().noquote() << url;
}

UiPort* UiPort::current() {
    static LogOnlyPort fallback;
    return installed() ? installed() : &fallback;
}

void UiPort::install(UiPort* port) {
    installed() = port;
}
