/*
 * Keeps each new material or group in the outbox, sends it through leancloud and lets the reply
 * decide whether the entry leaves the outbox. A new entry passes through start, send and finished;
 * retry feeds kept entries back into send, so both ways end in finished. Two in-memory sets share
 * one flight key: one stops a second sending, the other holds first tries out of the waiting
 * count. Both start empty in each run, so after a restart the outbox alone says what is still to
 * go.
 */
#include "core/cloud/uploads.h"

#include <QDebug>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <functional>

#include "core/app/Global.h"
#include "core/app/LoopUtil.h"
#include "core/app/Preferences.h"
#include "core/app/logFailure.h"
#include "core/cloud/leancloud.h"
#include "core/store/Database.h"
#include "core/store/dataEvents.h"
#include "core/store/materials.h"
#include "core/store/outbox.h"
#include "core/store/taskGroups.h"

namespace uploads {
namespace {

// The entries on their way: account, kind and key.
QSet<QString>& inFlight() {
    static QSet<QString> keys;
    return keys;
}

// The account comes first and ends in a line break so that pendingCount can pick out one account
// by prefix: "ann\n" matches the flights of ann but not those of anna.
QString flightKey(const outbox::Entry& entry) {
    return entry.account + u'\n' + QString::number(int(entry.kind)) + u'\n' + entry.key;
}

// New uploads on their first way: kept in the outbox before they are sent (so that one
// the application did not see arrive, because it ended or crashed, goes at the next
// start), but not counted as waiting before that first try has failed.
QSet<QString>& firstTries() {
    static QSet<QString> keys;
    return keys;
}

QString currentAccount() {
    return global::sharedPreferences ? global::sharedPreferences->username() : QString();
}

void changed() {
    emit Notifier::instance().pendingChanged();
}

// Whether the record an entry uploads still exists here.
bool stillHere(Database& db, const outbox::Entry& entry) {
    QString error;
    const bool found = entry.kind == outbox::Kind::Material
                           ? materials::materialByKey(db, entry.key, &error).has_value()
                           : taskGroups::groupByKey(db, entry.key, &error).has_value();
    return found || !error.isEmpty();  // a failed read keeps the entry
}

// The marks are removed before the database check, so the entry can be sent again even when no
// database is open at the reply.
void finished(const outbox::Entry& entry, const QString& failure) {
    inFlight().remove(flightKey(entry));
    firstTries().remove(flightKey(entry));
    Database* db = global::db;
    if (!db) return;
    QString error;
    // A record deleted here while its upload was on its way is dropped after a failure too;
    // otherwise it would be tried again for nothing.
    if (failure.isEmpty() || !stillHere(*db, entry)) {
        if (!outbox::forget(*db, entry.account, entry.kind, entry.key, &error))
            global::logFailure(error);
    } else {
        qWarning().noquote() << QStringLiteral("上传失败,稍后重试:") + entry.key +
                                    QLatin1Char(' ') + failure;
        // Kept since it was new, unless keeping it failed then.
        if (!outbox::isKept(*db, entry.account, entry.kind, entry.key) &&
            !outbox::keep(*db, entry, &error))
            global::logFailure(error);
    }
    // Needed after a failure as well: the entry was kept before, but losing its first-try mark
    // raises the waiting count, for example from 1 - 1 = 0 to 1 - 0 = 1.
    changed();
}

QString text(const outbox::Entry& entry, const char* name) {
    return entry.fields.value(QLatin1String(name)).toString();
}

// Sends one entry unless it is on its way already.
void send(const outbox::Entry& entry) {
    const QString flight = flightKey(entry);
    if (inFlight().contains(flight)) return;
    inFlight().insert(flight);
    // The flag is ignored because both creation calls report a failure as true with a message;
    // only the text tells.
    const auto done = [entry](bool, const QString& failure) { finished(entry, failure); };
    if (entry.kind == outbox::Kind::Material) {
        leancloud::createSynchronousObject(
            text(entry, "homeurl"), text(entry, "imageurl"), text(entry, "name"), done, entry.key,
            text(entry, "task_key"), text(entry, "task_name"), text(entry, "url"), entry.account);
    } else {
        leancloud::createTaskGroupObject(entry.key, text(entry, "name"), done, entry.account);
    }
}

// A new record: kept, then sent (see firstTries).
void start(const outbox::Entry& entry) {
    if (Database* db = global::db) {
        QString error;
        if (outbox::keep(*db, entry, &error))
            firstTries().insert(flightKey(entry));
        else
            global::logFailure(error);
    }
    // Goes out even without a database or when keeping failed; if the upload then fails, finished
    // tries to keep it once a database is open.
    send(entry);
}

void forgetDeleted(bool materials, const QStringList& keys) {
    Database* db = global::db;
    if (!db || keys.isEmpty()) return;
    QString error;
    const bool ok = materials ? outbox::forgetMaterials(*db, keys, &error)
                              : outbox::forgetGroups(*db, keys, &error);
    if (!ok) global::logFailure(error);
    changed();
}

}  // namespace

void material(const QString& homeurl, const QString& imageurl, const QString& name,
              const QString& key, const QString& taskKey, const QString& taskName,
              const QString& url, const QString& username) {
    outbox::Entry entry;
    entry.account = username;
    entry.kind = outbox::Kind::Material;
    entry.key = key;
    // send reads the fields back by these names, also from entries kept by an earlier run; after a
    // rename those would be uploaded with empty text.
    entry.fields =
        QJsonObject{{QStringLiteral("homeurl"), homeurl},    {QStringLiteral("imageurl"), imageurl},
                    {QStringLiteral("name"), name},          {QStringLiteral("task_key"), taskKey},
                    {QStringLiteral("task_name"), taskName}, {QStringLiteral("url"), url}};
    start(entry);
    // start has just marked the new entry as in flight, so this sends only the older ones.
    retry(username);
}

void group(const QString& key, const QString& name, const QString& username) {
    outbox::Entry entry;
    entry.account = username;
    entry.kind = outbox::Kind::Group;
    entry.key = key;
    entry.fields = QJsonObject{{QStringLiteral("name"), name}};
    start(entry);
    retry(username);
}

void retry(const QString& username) {
    Database* db = global::db;
    if (!db || username.isEmpty()) return;
    QString error;
    const auto entries = outbox::pending(*db, username, &error);
    if (!entries) {
        global::logFailure(error);
        return;
    }
    bool dropped = false;
    for (const outbox::Entry& entry : *entries) {
        if (!stillHere(*db, entry)) {
            outbox::forget(*db, entry.account, entry.kind, entry.key);
            dropped = true;
            continue;
        }
        send(entry);
    }
    if (dropped) changed();
}

// Takes first tries off the kept entries: 5 kept with 2 on their first way gives 3. The floor of 0
// matters when a material is deleted during its first try: its entry is gone while its mark stays
// until the reply, giving 0 - 1.
int pendingCount() {
    Database* db = global::db;
    const QString account = currentAccount();
    if (!db || account.isEmpty()) return 0;
    qsizetype trying = 0;
    const QString prefix = account + u'\n';
    for (const QString& flight : std::as_const(firstTries()))
        if (flight.startsWith(prefix)) ++trying;
    return std::max(0, outbox::count(*db, account) - int(trying));
}

QString pendingText(int count) {
    return count > 0 ? QStringLiteral("%1 个素材尚未同步到云端").arg(count) : QString();
}

Notifier& Notifier::instance() {
    static Notifier* notifier = new Notifier();
    return *notifier;
}

void retryOnceReady(QObject* owner) {
    LoopUtil::whenDbReady(owner, [] {
        retry(currentAccount());
        // Also creates the Notifier if nothing has used it yet, and with it the handling of
        // account changes and deletions.
        changed();
    });
}

Notifier::Notifier() {
    connect(&DataEvents::instance(), &DataEvents::accountChanged, this, [this] {
        retry(currentAccount());
        emit pendingChanged();
    });
    connect(&DataEvents::instance(), &DataEvents::materialsDeleted, this,
            [](const QStringList& keys) { forgetDeleted(true, keys); });
    connect(&DataEvents::instance(), &DataEvents::groupsDeleted, this,
            [](const QStringList& keys) { forgetDeleted(false, keys); });
}

}  // namespace uploads
