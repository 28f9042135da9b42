// The yardstick of the start-up benchmark: the least a Qt window of the program's size
// does before its first paint here. One label with a line of Chinese text, the
// program's window size, and the same report as the program: "first-paint" on
// standard output once the window has painted; then it quits. Linked only to Qt
// Widgets, so the difference to the program is what the program itself costs.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <cstdio>

namespace {

class Reporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("视频解析 任务组 客户端 个人中心"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1100, 760);
    window.installEventFilter(new Reporter(&window));
    window.show();
    return app.exec();
}
