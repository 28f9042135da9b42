/*
 * Polls with timers until the preferences or the database are published, then runs a callback
 * once. The two loopWait kinds each keep their timer in a static slot, which a new call
 * overwrites, while whenDbReady makes a separate timer for each call that has to wait. A condition
 * that never comes true is polled until the wait is cancelled, replaced or loses its owner.
 */
#include "core/app/LoopUtil.h"

#include <QTimer>

#include <memory>

#include "core/app/Global.h"

namespace LoopUtil {
namespace {

// One pending wait of a kind: a periodic timer and its callback.
struct Wait {
    std::unique_ptr<QTimer> timer;

    void start(std::function<bool()> ready, std::function<void()> callback) {
        timer = std::make_unique<QTimer>();
        timer->setInterval(kPeriodMs);
        timer->setTimerType(Qt::PreciseTimer);  // never earlier than one period
        QTimer* t = timer.get();
        QObject::connect(t, &QTimer::timeout, t,
                         [this, t, ready = std::move(ready), callback = std::move(callback)] {
                             if (!ready()) return;
                             t->stop();
                             // The callback is copied out and the slot emptied before the call, so
                             // a callback that starts another wait of the same kind does not
                             // destroy the lambda that is running.
                             const auto cb = callback;  // the timer dies below
                             timer.release()->deleteLater();
                             cb();
                         });
        t->start();
    }
    void cancel() { timer.reset(); }
};

Wait& preferencesWait() {
    static Wait w;
    return w;
}
Wait& dbWait() {
    static Wait w;
    return w;
}

}  // namespace

void loopWait_sharedPreferences(std::function<void()> callback) {
    preferencesWait().start([] { return global::sharedPreferences != nullptr; },
                            std::move(callback));
}

void loopWait_db(std::function<void()> callback) {
    dbWait().start([] { return global::db != nullptr; }, std::move(callback));
}

void whenDbReady(QObject* owner, std::function<void()> callback) {
    if (global::db) {
        callback();
        return;
    }
    auto* timer = new QTimer(owner);
    timer->setInterval(kPeriodMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, callback = std::move(callback)] {
        if (!global::db) return;
        // Stopping at once prevents a second run if the callback enters a nested event loop before
        // the deferred deletion happens.
        timer->stop();
        timer->deleteLater();
        callback();
    });
    timer->start();
}

void loopWait_null(const std::function<void()>& callback) {
    if (callback) callback();
}

void cancelAll() {
    preferencesWait().cancel();
    dbWait().cancel();
}

}  // namespace LoopUtil
