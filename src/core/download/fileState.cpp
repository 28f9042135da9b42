/*
 * Tells whether a stored path has a file behind it, without the interface thread waiting for the
 * disk. A path asked for goes through enqueue() into m_queue, runWorker() inspects it on the
 * pool's thread, and answered() brings the result back by a queued call into the cache, where
 * note() signals a change. The mutex guards the queue and the two worker flags; the cache,
 * m_waiting and m_again are touched on the interface thread alone and need no lock.
 */
#include "core/download/fileState.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/app/Global.h"

namespace fileState {

State inspect(const QString& path) {
    if (path.isEmpty()) return {Kind::None, 0};
    const QFileInfo info(path);
    if (!info.isFile()) return {Kind::Missing, 0};
    return {Kind::Present, info.size()};
}

QString sizeText(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(std::max<qint64>(0, bytes));
    static const char* const units[] = {"KB", "MB", "GB"};
    double value = double(bytes) / 1024;
    // The step stops at GB, so 2 TB reads "2048.0 GB".
    int unit = 0;
    // The unit is chosen after rounding: 1023.96 KB reads "1.0 MB".
    while (unit < 2 && std::round(value * 10) / 10 >= 1024) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString cardText(const State& state) {
    switch (state.kind) {
        case Kind::Present:
            return QStringLiteral("已下载 ") + sizeText(state.size);
        case Kind::Missing:
            return QStringLiteral("文件已删除");
        case Kind::None:
        case Kind::Unknown:
            break;
    }
    return {};
}

QString detailsText(const State& state) {
    if (state.kind == Kind::None) return QStringLiteral("未下载");
    return cardText(state);
}

Watcher& Watcher::instance() {
    // The pointer turns null when the application object deletes its child, so a later call makes
    // a new watcher instead of returning a dangling reference.
    static QPointer<Watcher> watcher;
    if (!watcher) watcher = new Watcher(QCoreApplication::instance());
    return *watcher;
}

Watcher::Watcher(QObject* parent) : QObject(parent) {
    m_pool.setMaxThreadCount(1);
}

Watcher::~Watcher() {
    {
        const QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    // Waits with the mutex released: the worker needs it to see m_stopping, and holding it here
    // would deadlock.
    m_pool.waitForDone();
}

State Watcher::state(const QString& path) {
    if (path.isEmpty()) return {Kind::None, 0};
    const auto it = m_cache.constFind(path);
    if (it == m_cache.constEnd()) {
        enqueue(path);
        return {};
    }
    // An aged answer is still returned while the new look is queued, so a card does not fall back
    // to Unknown.
    if (global::currentTimeMs() - it->checkedAtMs > kMaxAgeMs) enqueue(path);
    return it->state;
}

State Watcher::cached(const QString& path) const {
    if (path.isEmpty()) return {Kind::None, 0};
    return m_cache.value(path).state;
}

void Watcher::recheck(const QString& path) {
    if (path.isEmpty()) return;
    // A look under way may have read the disk before the change.
    if (m_waiting.contains(path)) m_again.insert(path);
    enqueue(path);
}

void Watcher::note(const QString& path, const State& state) {
    if (path.isEmpty()) return;
    // A path not in the cache counts as Unknown, which makes its first real answer a change.
    const State before = m_cache.value(path).state;
    m_cache.insert(path, Entry{state, global::currentTimeMs()});
    if (!(before == state)) emit stateChanged(path);
}

void Watcher::clear() {
    m_cache.clear();
    m_again.clear();
    const QMutexLocker lock(&m_mutex);
    // Only queued paths leave m_waiting; one the worker has already taken stays until its answer
    // arrives.
    for (const QString& path : std::as_const(m_queue)) m_waiting.remove(path);
    m_queue.clear();
}

void Watcher::enqueue(const QString& path) {
    if (m_waiting.contains(path)) return;
    const QMutexLocker lock(&m_mutex);
    if (m_stopping) return;
    if (m_queue.size() >= kMaxQueued) m_waiting.remove(m_queue.takeFirst());
    m_queue.append(path);
    m_waiting.insert(path);
    ++m_looksQueued;
    // Checked under the lock the worker holds when it finds the queue empty and clears the flag,
    // so a path added here cannot be left without a worker.
    if (!m_workerRunning) {
        m_workerRunning = true;
        m_pool.start([this] { runWorker(); });
    }
}

// On the worker thread: looks at the queued paths one after another until none is left.
void Watcher::runWorker() {
    for (;;) {
        QString path;
        {
            const QMutexLocker lock(&m_mutex);
            if (m_queue.isEmpty() || m_stopping) {
                m_workerRunning = false;
                return;
            }
            path = m_queue.takeFirst();
        }
        // Looks without the lock, so a slow disk does not hold up enqueue().
        const State found = inspect(path);
        const QMutexLocker lock(&m_mutex);
        if (m_stopping) {
            m_workerRunning = false;
            return;
        }
        // Posted under the lock after checking m_stopping: the destructor cannot get past setting
        // that flag meanwhile, so `this` is still alive.
        QMetaObject::invokeMethod(
            this, [this, path, found] { answered(path, found); }, Qt::QueuedConnection);
    }
}

void Watcher::answered(const QString& path, const State& found) {
    m_waiting.remove(path);
    if (m_cache.size() >= kMaxCached && !m_cache.contains(path)) m_cache.clear();
    note(path, found);
    // Works only after the path has left m_waiting above; otherwise enqueue() would refuse it.
    if (m_again.remove(path)) enqueue(path);
}

}  // namespace fileState
