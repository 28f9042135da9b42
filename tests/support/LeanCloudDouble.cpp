/*
 * Answers LeanCloud's account, record and batch requests from memory over a real HTTP server on
 * the loopback address. Each request is logged, may be held back, is then answered by a scripted
 * failure or by the routed handler, and may have its body slowed down. Tests prepare and read the
 * same state from their own thread, so one mutex guards it on both sides. The server thread starts
 * in the constructor and is joined in the destructor, before the state it uses is freed.
 */
#include "support/LeanCloudDouble.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/app/ServiceSettings.h"
#include "core/net/http.h"

const QString LeanCloudDouble::kAppId = QStringLiteral("Vd7kQm2PzX9wLc4RtB6nHs1J-gzGzoHsz");
const QString LeanCloudDouble::kAppKey = QStringLiteral("p3Xw8ZqL5mN2vB7cR4tY9kHd");

namespace {

QString str(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void reply(httplib::Response& res, int status, const QJsonValue& body) {
    // A JSON document holds an array or an object at its top; any other value is sent as an empty
    // object.
    const QJsonDocument doc =
        body.isArray() ? QJsonDocument(body.toArray()) : QJsonDocument(body.toObject());
    res.status = status;
    res.set_content(doc.toJson(QJsonDocument::Compact).toStdString(),
                    "application/json; charset=utf-8");
}

int statusOfCode(int code) {
    switch (code) {
        case 101:
            return 404;
        case 401:
            return 401;
        case 403:
            return 403;
        default:
            return 400;
    }
}

QJsonObject errorBody(int code, const QString& text = {}) {
    return QJsonObject{{"code", code},
                       {"error", text.isEmpty() ? LeanCloudDouble::errorText(code) : text}};
}

void refuse(httplib::Response& res, int code) {
    reply(res, statusOfCode(code), errorBody(code));
}

QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Orders two field values: numbers by value, anything else by its text.
int compareValues(const QJsonValue& a, const QJsonValue& b) {
    // The numbers 9 and 10 order as 9, 10, but the texts "9" and "10" order as "10", "9". The
    // timestamps made by now() have a fixed width, so their text order is their time order.
    if (a.isDouble() && b.isDouble())
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    if (a.isString() && b.isString()) return QString::compare(a.toString(), b.toString());
    // Values of different types meet here. A missing field turns into empty text and so sorts
    // before a non-empty text.
    return QString::compare(a.toVariant().toString(), b.toVariant().toString());
}

// A where condition on one field: a value is equality; an object holds $gt, $gte, $lt,
// $lte or $ne (all of which must hold).
bool matchesCondition(const QJsonValue& value, const QJsonValue& condition) {
    if (!condition.isObject()) return value == condition;
    const QJsonObject ops = condition.toObject();
    for (auto it = ops.begin(); it != ops.end(); ++it) {
        // A record without the field fails whichever operator is asked, $ne included.
        if (value.isUndefined()) return false;
        const int c = compareValues(value, it.value());
        const QString op = it.key();
        // Each operator can only rule the value out. For 5 against {"$gte": 5, "$lt": 9} the
        // comparisons give 0 and -1, neither of which does, so it matches. An operator not named
        // here rules nothing out.
        if ((op == QLatin1String("$gt") && c <= 0) || (op == QLatin1String("$gte") && c < 0) ||
            (op == QLatin1String("$lt") && c >= 0) || (op == QLatin1String("$lte") && c > 0) ||
            (op == QLatin1String("$ne") && c == 0))
            return false;
    }
    return true;
}

bool hasSpace(const QString& text) {
    for (const QChar c : text)
        if (c.isSpace()) return true;
    return false;
}

}  // namespace

// Everything below the mutex is guarded by it. The handlers run with the lock already taken by
// handle(), and the mutex is not recursive, so they must not lock it again or call the public
// methods that do. The port is set before the server thread starts and is read without the lock.
struct LeanCloudDouble::State {
    struct User {
        QString password;
        QString email;
        QString objectId;
        QString createdAt;
        int failedLogins = 0;
    };
    struct Failure {
        QString method;
        QString path;
        int status = 0;
        QByteArray body;
        // Counts down to removal when positive; zero or a negative number keeps the failure in
        // force until it is cleared.
        int times = -1;
        int after = 0;  // matching requests answered normally first
    };

    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Wakes held requests, and also cuts short the pauses of trickled bodies at shutdown.
    std::condition_variable hangEnded;
    // Raised by each release. A waiting request compares it with the number it saw on arrival.
    quint64 hangGeneration = 0;
    bool stopping = false;

    QMap<QString, User> users;
    QStringList tokens;
    // Wrong passwords a user may give before login is refused; zero or less turns this off.
    int lockoutAfter = 7;
    QMap<QString, QList<QJsonObject>> classes;  // a class exists once it is written
    QList<Failure> failures;
    struct Hang {
        QString method;
        QString path;
        int after = 0;  // matching requests answered normally first
    };
    QList<Hang> hung;
    struct Trickle {
        QString method;
        QString path;
        int intervalMs = 0;
    };
    QList<Trickle> trickles;
    // Keyed by objectId: the error code and the text, where an empty text stands for the code's
    // usual one.
    QMap<QString, QPair<int, QString>> refusedDeletes;
    bool missingDeleteIs404 = false;
    QList<Request> received;
    quint64 idCounter = 0;

    QString newObjectId() {
        // The counter alone keeps ids unique. Eight random hex digits and sixteen of the counter
        // make 24 characters.
        ++idCounter;
        return QString::asprintf("%08x%016llx", QRandomGenerator::global()->generate(),
                                 static_cast<unsigned long long>(idCounter));
    }
    QString newToken() {
        // 26 letters and 10 digits: the bound of 36 below leaves out the terminating zero and must
        // follow a change of this string.
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        QString token;
        for (int i = 0; i < 25; ++i)
            token += QLatin1Char(kChars[QRandomGenerator::global()->bounded(36)]);
        tokens << token;
        return token;
    }

    static bool matches(const QString& method, const QString& path, const Request& r) {
        // The path must be equal in full, without the query string; an empty method stands for
        // any.
        return (method.isEmpty() || method == r.method) && path == r.path;
    }

    void handle(const httplib::Request& req, httplib::Response& res);
    void answer(const Request& r, const httplib::Request& req, httplib::Response& res);
    // Sends the body of `res` one byte every `intervalMs`.
    void trickle(httplib::Response& res, int intervalMs);
    void route(const Request& r, const httplib::Request& req, httplib::Response& res);
    void registerUser(const QJsonObject& body, httplib::Response& res);
    void login(const QJsonObject& body, httplib::Response& res);
    void resetPassword(const QJsonObject& body, httplib::Response& res);
    void createRecord(const QString& className, const QJsonValue& body, httplib::Response& res);
    void queryRecords(const QString& className, const httplib::Request& req,
                      httplib::Response& res);
    // The reply to deleting one record: (HTTP status, body).
    QPair<int, QJsonObject> deleteRecord(const QString& className, const QString& objectId);
    void batch(const QJsonValue& body, httplib::Response& res);
};

// Runs on a thread of the server. The lock is held from the logging to the finished answer, so
// requests are handled one at a time; only a held request gives it up, while it waits.
void LeanCloudDouble::State::handle(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex);
    Request r;
    r.method = str(req.method);
    r.path = str(req.path);
    r.target = QByteArray::fromStdString(req.target);
    for (const auto& [key, value] : req.params) r.query.insert(str(key), str(value));
    for (const auto& [name, value] : req.headers) {
        // cpp-httplib files the connection's addresses among the headers.
        if (name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" ||
            name == "REMOTE_PORT")
            continue;
        r.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    }
    r.body = QByteArray::fromStdString(req.body);
    r.remotePort = req.remote_port;
    // Logged before any holding or failing, so a test can see that a request has arrived while it
    // is still unanswered.
    received << r;

    for (Hang& hang : hung) {
        if (!matches(hang.method, hang.path, r)) continue;
        // With after = 2 the first two matching requests pass and the third waits, as do later
        // ones, since the count then stays at 0. The first matching entry decides alone.
        if (hang.after > 0) {
            --hang.after;
            break;
        }
        // Remembering the number lets a release free just those already waiting, even if the path
        // is made to hang again before they wake. The entry itself must not be touched after the
        // wait, because a release empties the list.
        const quint64 generation = hangGeneration;
        hangEnded.wait(lock, [&] { return stopping || hangGeneration != generation; });
        break;
    }
    // A request let go by the shutdown is given no answer.
    if (stopping) return;

    answer(r, req, res);
    // Comes after the answer, so a scripted failure is slowed down just like a normal reply.
    for (const Trickle& t : trickles) {
        if (!matches(t.method, t.path, r)) continue;
        trickle(res, t.intervalMs);
        break;
    }
}

void LeanCloudDouble::State::trickle(httplib::Response& res, int intervalMs) {
    // The provider is called after handle() has returned, so the body is moved to shared storage
    // that the provider keeps alive.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");  // set again by the provider
    res.set_content_provider(
        body->size(), type,
        [this, body, intervalMs](size_t offset, size_t, httplib::DataSink& sink) {
            {
                // handle() no longer holds the lock by now, so it is taken here. The wait gives it
                // up again, which lets other requests be answered between two bytes. A 200-byte
                // body at 10 ms takes at least two seconds.
                std::unique_lock lock(mutex);
                if (hangEnded.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                       [this] { return stopping; }))
                    return false;
            }
            // One byte per call: the server calls again with the offset moved on until the
            // announced size is reached.
            return sink.write(body->data() + offset, 1);
        });
}

void LeanCloudDouble::State::answer(const Request& r, const httplib::Request& req,
                                    httplib::Response& res) {
    // Failures come before the check of the id and key, so they also answer a request that carries
    // neither.
    for (qsizetype i = 0; i < failures.size(); ++i) {
        Failure& f = failures[i];
        if (!matches(f.method, f.path, r)) continue;
        // Unlike a hang, an entry still counting does not end the search: a later entry for the
        // same path may answer this very request.
        if (f.after > 0) {
            --f.after;
            continue;
        }
        res.status = f.status;
        res.set_content(f.body.toStdString(), "application/json; charset=utf-8");
        // With times = 2 the count goes to 1, then to 0, and the entry is removed. The reference
        // is dead after that, so the function must return at once.
        if (f.times > 0 && --f.times == 0) failures.removeAt(i);
        return;
    }

    // Checked before the path, so an unknown path with a wrong key gives 401, not 404.
    if (r.header("X-LC-Id") != kAppId.toUtf8() || r.header("X-LC-Key") != kAppKey.toUtf8()) {
        refuse(res, 401);
        return;
    }
    route(r, req, res);
}

void LeanCloudDouble::State::route(const Request& r, const httplib::Request& req,
                                   httplib::Response& res) {
    const QJsonValue body = r.json();
    const bool post = r.method == QLatin1String("POST");
    if (post && (r.path == QLatin1String("/1.1/users") || r.path == QLatin1String("/1.1/login") ||
                 r.path == QLatin1String("/1.1/requestPasswordReset"))) {
        if (!body.isObject()) return refuse(res, 107);
        if (r.path.endsWith(QLatin1String("users"))) return registerUser(body.toObject(), res);
        if (r.path.endsWith(QLatin1String("login"))) return login(body.toObject(), res);
        return resetPassword(body.toObject(), res);
    }
    if (post && r.path == QLatin1String("/1.1/batch")) return batch(body, res);

    static const QString kClasses = QStringLiteral("/1.1/classes/");
    if (r.path.startsWith(kClasses)) {
        // "Note" gives one part and "Note/abc" two. A path that ends at the prefix gives one empty
        // part, which the next test turns away.
        const QStringList parts = r.path.mid(kClasses.size()).split(QLatin1Char('/'));
        if (parts.size() == 1 && !parts[0].isEmpty()) {
            if (post) return createRecord(parts[0], body, res);
            if (r.method == QLatin1String("GET")) return queryRecords(parts[0], req, res);
        }
        if (parts.size() == 2 && r.method == QLatin1String("DELETE")) {
            const auto [status, answer] = deleteRecord(parts[0], parts[1]);
            return reply(res, status, answer);
        }
    }
    // Other combinations end here, such as reading or updating a single record by its id.
    reply(res, 404, errorBody(404, QStringLiteral("Not Found")));
}

void LeanCloudDouble::State::registerUser(const QJsonObject& body, httplib::Response& res) {
    const QString username = body.value(QLatin1String("username")).toString();
    const QString password = body.value(QLatin1String("password")).toString();
    const QString email = body.value(QLatin1String("email")).toString();
    // The first failed check names the error: a request lacking both name and password gets 200,
    // not 201. A caller that tests one code must get the earlier fields right.
    if (username.isEmpty()) return refuse(res, 200);
    if (password.isEmpty()) return refuse(res, 201);
    if (hasSpace(username)) return refuse(res, 217);
    if (hasSpace(password)) return refuse(res, 218);
    // The address may be left out, but one that is sent empty has no "@" and is refused.
    if (body.contains(QLatin1String("email")) && !email.contains(QLatin1Char('@')))
        return refuse(res, 125);
    if (users.contains(username)) return refuse(res, 202);
    // Users without an address do not clash with each other.
    for (const User& u : users)
        if (!email.isEmpty() && u.email == email) return refuse(res, 203);
    User user{password, email, newObjectId(), now(), 0};
    users.insert(username, user);
    res.set_header("Location", ("/1.1/users/" + user.objectId).toStdString());
    reply(res, 201,
          QJsonObject{{"sessionToken", newToken()},
                      {"createdAt", user.createdAt},
                      {"objectId", user.objectId}});
}

void LeanCloudDouble::State::login(const QJsonObject& body, httplib::Response& res) {
    const QString username = body.value(QLatin1String("username")).toString();
    const QString password = body.value(QLatin1String("password")).toString();
    if (username.isEmpty()) return refuse(res, 200);
    if (password.isEmpty()) return refuse(res, 201);
    if (!users.contains(username)) return refuse(res, 211);
    // A reference into the map, so that the count of failures changed below is kept.
    User& user = users[username];
    // Looked at before the password, so a locked user is refused even with the right one. With the
    // limit at 7, seven wrong tries each give 210 and the eighth gives 219.
    if (lockoutAfter > 0 && user.failedLogins >= lockoutAfter) return refuse(res, 219);
    if (user.password != password) {
        ++user.failedLogins;
        return refuse(res, 210);
    }
    // Only failures in a row count: one success starts the count again.
    user.failedLogins = 0;
    reply(res, 200,
          QJsonObject{{"username", username},
                      {"email", user.email},
                      {"emailVerified", false},
                      {"mobilePhoneVerified", false},
                      {"objectId", user.objectId},
                      {"createdAt", user.createdAt},
                      {"updatedAt", user.createdAt},
                      {"sessionToken", newToken()}});
}

// Sends no mail and leaves the password as it is; its one effect is to lift the lockout of the
// first user with that address.
void LeanCloudDouble::State::resetPassword(const QJsonObject& body, httplib::Response& res) {
    const QString email = body.value(QLatin1String("email")).toString();
    if (email.isEmpty()) return refuse(res, 204);
    for (User& u : users) {
        if (u.email != email) continue;
        u.failedLogins = 0;
        return reply(res, 200, QJsonObject());
    }
    refuse(res, 205);
}

void LeanCloudDouble::State::createRecord(const QString& className, const QJsonValue& body,
                                          httplib::Response& res) {
    if (!body.isObject()) return refuse(res, 107);
    QJsonObject record = body.toObject();
    const QString objectId = newObjectId();
    const QString created = now();
    // Inserted over the client's fields, so values sent under these three names are replaced.
    record.insert(QLatin1String("objectId"), objectId);
    record.insert(QLatin1String("createdAt"), created);
    record.insert(QLatin1String("updatedAt"), created);
    // The first record brings the class into being; until then a query or deletion on it is
    // answered with error 101.
    classes[className].append(record);
    res.set_header("Location", ("/1.1/classes/" + className + "/" + objectId).toStdString());
    reply(res, 201, QJsonObject{{"objectId", objectId}, {"createdAt", created}});
}

void LeanCloudDouble::State::queryRecords(const QString& className, const httplib::Request& req,
                                          httplib::Response& res) {
    // A class whose records have all been deleted still exists and gives an empty result instead.
    if (!classes.contains(className)) return refuse(res, 101);
    QJsonObject where;
    if (req.has_param("where")) {
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(req.get_param_value("where")));
        if (!doc.isObject()) return refuse(res, 107);
        where = doc.object();
    }
    int limit = 100;
    if (req.has_param("limit")) {
        bool ok = false;
        const int asked = str(req.get_param_value("limit")).toInt(&ok);
        // A limit that is no number or lies outside 1 to 1000 leaves the 100 in place: asking for
        // 5000 yields at most 100 records.
        if (ok && asked >= 1 && asked <= 1000) limit = asked;
        // "limit=0&count=1" asks for the count alone.
        if (ok && asked == 0 && req.get_param_value("count") == "1") limit = 0;
    }
    int skip = 0;
    if (req.has_param("skip")) skip = std::max(0, str(req.get_param_value("skip")).toInt());
    // Points into the stored list, so that list must not change before the results are copied out;
    // the lock held by handle() sees to that.
    QList<const QJsonObject*> matched;
    for (const QJsonObject& record : classes[className]) {
        bool match = true;
        for (auto it = where.begin(); it != where.end() && match; ++it)
            match = matchesCondition(record.value(it.key()), it.value());
        if (match) matched.append(&record);
    }
    if (req.has_param("order")) {
        const QStringList keys = str(req.get_param_value("order")).split(QLatin1Char(','));
        // Stable, so records equal in every key stay in the order they were added.
        std::stable_sort(matched.begin(), matched.end(),
                         [&keys](const QJsonObject* a, const QJsonObject* b) {
                             for (QString key : keys) {
                                 const bool descending = key.startsWith(QLatin1Char('-'));
                                 if (descending) key.remove(0, 1);
                                 const int c = compareValues(a->value(key), b->value(key));
                                 // The first key that differs decides. For "-size,name" sizes 3
                                 // and 5 compare as -1, which descending turns round, so 5 comes
                                 // first; the name matters only between equal sizes.
                                 if (c != 0) return descending ? c > 0 : c < 0;
                             }
                             return false;
                         });
    }
    QJsonArray results;
    // With five matches, skip 2 and limit 2 this takes those at index 2 and 3.
    for (qsizetype i = skip; i < matched.size() && results.size() < limit; ++i)
        results.append(*matched.at(i));
    QJsonObject answer{{"results", results}};
    // Counts every match before skip and limit are applied, so the same query reports 5.
    if (req.get_param_value("count") == "1") answer.insert("count", int(matched.size()));
    reply(res, 200, answer);
}

// Returns the reply instead of sending it, because a single deletion sends it as a response while
// batch() wraps it as one item among several.
QPair<int, QJsonObject> LeanCloudDouble::State::deleteRecord(const QString& className,
                                                             const QString& objectId) {
    if (!classes.contains(className)) return {404, errorBody(101)};
    // Stands before the search, so the refusal holds whether or not such a record exists, and an
    // existing one is kept.
    if (refusedDeletes.contains(objectId)) {
        const auto [code, text] = refusedDeletes.value(objectId);
        return {statusOfCode(code), errorBody(code, text)};
    }
    QList<QJsonObject>& list = classes[className];
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].value(QLatin1String("objectId")).toString() != objectId) continue;
        list.removeAt(i);
        return {200, QJsonObject()};
    }
    // By default deleting a record that is not there succeeds like a real deletion, so repeating
    // one does no harm.
    if (missingDeleteIs404) return {404, errorBody(101)};
    return {200, QJsonObject()};
}

// The response itself is 200 even when items fail: each request gets one "success" or "error"
// entry, at its own place in the list. Only a body without a "requests" array is refused as a
// whole.
void LeanCloudDouble::State::batch(const QJsonValue& body, httplib::Response& res) {
    const QJsonValue requests = body.toObject().value(QLatin1String("requests"));
    if (!requests.isArray()) return refuse(res, 107);
    static const QString kClasses = QStringLiteral("/1.1/classes/");
    QJsonArray items;
    for (const QJsonValue& value : requests.toArray()) {
        const QJsonObject request = value.toObject();
        const QString method = request.value(QLatin1String("method")).toString();
        const QString path = request.value(QLatin1String("path")).toString();
        // Cut before the prefix is checked; for a shorter path this gives an empty string, and the
        // condition below rejects it.
        const QStringList parts = path.mid(kClasses.size()).split(QLatin1Char('/'));
        if (method != QLatin1String("DELETE") || !path.startsWith(kClasses) || parts.size() != 2) {
            items.append(QJsonObject{
                {"error", errorBody(107, QStringLiteral("Unsupported batch request."))}});
            continue;
        }
        const auto [status, answer] = deleteRecord(parts[0], parts[1]);
        // The item's HTTP status only chooses between the two keys and is not sent.
        items.append(status == 200 ? QJsonObject{{"success", answer}}
                                   : QJsonObject{{"error", answer}});
    }
    reply(res, 200, items);
}

QByteArray LeanCloudDouble::Request::header(const QByteArray& name) const {
    // Header names differ in case between clients. Of repeated headers the first one is returned.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

QJsonValue LeanCloudDouble::Request::json() const {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) return doc.object();
    if (doc.isArray()) return doc.array();
    // An empty or malformed body ends here, and the handlers' isObject() and isArray() tests then
    // fail on it.
    return QJsonValue(QJsonValue::Undefined);
}

LeanCloudDouble::LeanCloudDouble() : d(std::make_unique<State>()) {
    // Captures this object by address, so it has to stay in place while the server runs.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        d->handle(req, res);
    };
    d->server.Get(".*", handler);
    d->server.Post(".*", handler);
    d->server.Put(".*", handler);
    d->server.Delete(".*", handler);
    // Binding comes before the thread starts, so the port is known by the time the constructor
    // returns.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Waits up to about two seconds for the loop to run, so that a test does not send, or the
    // destructor stop, before the server is listening.
    for (int i = 0; i < 2000 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters. Held and trickling requests are woken first, since the server cannot finish
// while they block its threads; then the client's kept connections are closed, the server is
// stopped and its thread joined.
LeanCloudDouble::~LeanCloudDouble() {
    {
        std::lock_guard lock(d->mutex);
        // Set under the lock, so a thread that has just tested the flag and is about to sleep
        // cannot miss the notification.
        d->stopping = true;
    }
    d->hangEnded.notify_all();
    net::closeIdleConnections();  // the server waits for the kept ones to close
    d->server.stop();
    if (d->thread.joinable()) d->thread.join();
}

QString LeanCloudDouble::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

int LeanCloudDouble::port() const {
    return d->port;
}

void LeanCloudDouble::install() const {
    // Changes the settings the whole program shares and keeps no copy of the earlier values.
    ServiceSettings& s = ServiceSettings::current();
    s.cloudBaseUrl = baseUrl();
    s.cloudAppId = kAppId;
    s.cloudAppKey = kAppKey;
}

void LeanCloudDouble::addUser(const QString& username, const QString& password,
                              const QString& email) {
    std::lock_guard lock(d->mutex);
    // Skips the checks of registration. An existing user of that name is replaced, with a new id
    // and no failed logins.
    d->users.insert(username, State::User{password, email.isEmpty() ? username : email,
                                          d->newObjectId(), now(), 0});
}

bool LeanCloudDouble::hasUser(const QString& username) const {
    std::lock_guard lock(d->mutex);
    return d->users.contains(username);
}

QString LeanCloudDouble::passwordOf(const QString& username) const {
    std::lock_guard lock(d->mutex);
    // An unknown user gives an empty string.
    return d->users.value(username).password;
}

QStringList LeanCloudDouble::sessionTokens() const {
    std::lock_guard lock(d->mutex);
    return d->tokens;
}

void LeanCloudDouble::setLockoutAfter(int failures) {
    std::lock_guard lock(d->mutex);
    // Failures already counted stay, so lowering the limit can lock a user at once.
    d->lockoutAfter = failures;
}

QString LeanCloudDouble::addRecord(const QString& className, const QJsonObject& fields) {
    std::lock_guard lock(d->mutex);
    QJsonObject record = fields;
    const QString objectId = d->newObjectId();
    record.insert(QLatin1String("objectId"), objectId);
    // Unlike a record created over HTTP, given times are kept, so a test can place records in the
    // past. The id is replaced in both cases.
    if (!record.contains(QLatin1String("createdAt")))
        record.insert(QLatin1String("createdAt"), now());
    if (!record.contains(QLatin1String("updatedAt")))
        record.insert(QLatin1String("updatedAt"), record.value(QLatin1String("createdAt")));
    d->classes[className].append(record);
    return objectId;
}

void LeanCloudDouble::addRecords(const QString& className, const QList<QJsonObject>& list) {
    std::lock_guard lock(d->mutex);
    // Records without a time of their own share this one, so sorting them by it leaves them in
    // list order.
    const QString created = now();
    // Makes the class exist even when the list is empty.
    QList<QJsonObject>& stored = d->classes[className];
    stored.reserve(stored.size() + list.size());
    for (QJsonObject record : list) {
        record.insert(QLatin1String("objectId"), d->newObjectId());
        if (!record.contains(QLatin1String("createdAt")))
            record.insert(QLatin1String("createdAt"), created);
        if (!record.contains(QLatin1String("updatedAt")))
            record.insert(QLatin1String("updatedAt"), record.value(QLatin1String("createdAt")));
        stored.append(record);
    }
}

QList<QJsonObject> LeanCloudDouble::records(const QString& className, const QString& field,
                                            const QString& value) const {
    std::lock_guard lock(d->mutex);
    QList<QJsonObject> out;
    // The value is compared as a string, so a field holding a number does not match. An empty
    // field name returns all records.
    for (const QJsonObject& record : d->classes.value(className))
        if (field.isEmpty() || record.value(field) == QJsonValue(value)) out << record;
    return out;
}

void LeanCloudDouble::clearRecords() {
    std::lock_guard lock(d->mutex);
    d->classes.clear();
}

bool LeanCloudDouble::removeRecord(const QString& className, const QString& objectId) {
    std::lock_guard lock(d->mutex);
    QList<QJsonObject>& list = d->classes[className];
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].value(QLatin1String("objectId")).toString() != objectId) continue;
        list.removeAt(i);
        return true;
    }
    return false;
}

void LeanCloudDouble::failPath(const QString& method, const QString& path, int httpStatus,
                               const QByteArray& body, int times, int after) {
    std::lock_guard lock(d->mutex);
    // Entries are tried in the order they were added, so an earlier one for the same path that is
    // already due hides this one.
    d->failures.append(State::Failure{method, path, httpStatus, body, times, after});
}

void LeanCloudDouble::failPathWithCode(const QString& method, const QString& path, int code,
                                       int times) {
    // Builds the same status and body a real refusal with this code would have.
    failPath(method, path, statusOfCode(code),
             QJsonDocument(errorBody(code)).toJson(QJsonDocument::Compact), times);
}

void LeanCloudDouble::clearFailures() {
    std::lock_guard lock(d->mutex);
    d->failures.clear();
}

void LeanCloudDouble::hangPath(const QString& method, const QString& path, int after) {
    std::lock_guard lock(d->mutex);
    d->hung.append(State::Hang{method, path, after});
}

// Emptying the list lets new requests through, while raising the number frees those already
// waiting; either step alone would leave the other group held.
void LeanCloudDouble::releaseHung() {
    {
        std::lock_guard lock(d->mutex);
        d->hung.clear();
        ++d->hangGeneration;
    }
    d->hangEnded.notify_all();
}

void LeanCloudDouble::tricklePath(const QString& method, const QString& path, int intervalMs) {
    std::lock_guard lock(d->mutex);
    // Stays for the life of this object, and of several entries for one path the first is used.
    d->trickles.append(State::Trickle{method, path, intervalMs});
}

void LeanCloudDouble::refuseDelete(const QString& objectId, int code, const QString& error) {
    std::lock_guard lock(d->mutex);
    d->refusedDeletes.insert(objectId, {code, error});
}

void LeanCloudDouble::setMissingDeleteIs404(bool on) {
    std::lock_guard lock(d->mutex);
    d->missingDeleteIs404 = on;
}

QList<LeanCloudDouble::Request> LeanCloudDouble::received() const {
    std::lock_guard lock(d->mutex);
    // A copy, so the caller can go through it while further requests arrive.
    return d->received;
}

QList<LeanCloudDouble::Request> LeanCloudDouble::received(const QString& method,
                                                          const QString& pathPrefix) const {
    std::lock_guard lock(d->mutex);
    QList<Request> out;
    // Here the path need only begin with the given text, unlike for failures and hangs, so
    // "/1.1/classes/" gathers the requests to all classes.
    for (const Request& r : d->received)
        if ((method.isEmpty() || r.method == method) && r.path.startsWith(pathPrefix)) out << r;
    return out;
}

void LeanCloudDouble::clearReceived() {
    std::lock_guard lock(d->mutex);
    d->received.clear();
}

QString LeanCloudDouble::errorText(int code) {
    switch (code) {
        case 101:
            return QStringLiteral("Class or object doesn't exists.");
        case 107:
            return QStringLiteral("Malformed json object. A json dictionary is expected.");
        case 125:
            return QStringLiteral("The email address was invalid.");
        case 200:
            return QStringLiteral("Username is missing or empty.");
        case 201:
            return QStringLiteral("Password is missing or empty.");
        case 202:
            return QStringLiteral("Username has already been taken.");
        case 203:
            return QStringLiteral("Email has already been taken.");
        case 204:
            return QStringLiteral("The email is missing, and must be specified.");
        case 205:
            return QStringLiteral("A user with the specified email was not found.");
        case 210:
            return QStringLiteral("The username and password mismatch.");
        case 211:
            return QStringLiteral("Could not find user.");
        case 217:
            return QStringLiteral("Invalid username, it must be a non-blank string.");
        case 218:
            return QStringLiteral("Invalid password, it must be a non-blank string.");
        case 219:
            return QStringLiteral("Tried too many times to signin.");
        case 305:
            return QStringLiteral("No effect on updating/deleting a document.");
        case 401:
            return QStringLiteral("Unauthorized.");
        case 403:
            return QStringLiteral("Forbidden to read/write by class permissions.");
        // A code without a text of its own can still be used for failures and refused deletions.
        default:
            return QStringLiteral("Error.");
    }
}
