#pragma once

#include <QObject>
#include <QString>

// The uploads of new materials and groups to the cloud. Each is kept in the outbox
// (store/outbox) under its account before it is sent, and leaves it when it has reached
// the cloud; one that failed (an error reply, no network, a time-out), or whose answer
// the application never saw (it ended meanwhile), is sent again: at start once the database is
// open, when the account changes, with the next upload (an extraction, a new group) and at
// "同步云数据" (retry). Only the logged-in account's entries are sent; one that reaches the cloud
// leaves the outbox; a record already on its way is not sent a second time; the
// entries of deleted materials and groups are dropped.
namespace uploads {

// A new material's record; the free texts arrive wrapped (global::encode_base64).
void material(const QString& homeurl, const QString& imageurl, const QString& name,
              const QString& key, const QString& taskKey, const QString& taskName,
              const QString& url, const QString& username);
// A new group's record (name as typed).
void group(const QString& key, const QString& name, const QString& username);
// Sends the account's kept entries that are not on their way already.
void retry(const QString& username);

// The kept entries of the logged-in account that wait for another try (0 without one
// or without a database): a new record on its first way is not counted.
int pendingCount();
// "N 个素材尚未同步到云端" for N > 0, else empty.
QString pendingText(int count);

// Sends the logged-in account's kept entries once the database is open (the start of
// the application; `owner` bounds the wait).
void retryOnceReady(QObject* owner);

// Signals when the count may have changed. Made at its first use, it also sends the
// new account's entries when the account changes and drops the entries of deleted
// materials and groups.
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier& instance();

signals:
    void pendingChanged();

private:
    Notifier();
};

}  // namespace uploads
