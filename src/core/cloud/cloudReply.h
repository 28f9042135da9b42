#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <optional>

// Reads what the cloud service answered to one request into the outcome of the
// operation that sent it. Pure: no network, no logging, no state.
namespace cloudReply {

// How an operation words a refusal (a reply outside 200-299 whose body is a JSON
// object with a numeric "code").
enum class Reading {
    Account,  // registration: the full code table, else "error"
    Reset,    // password reset: as Account, but 205 is "该电子邮箱未注册" and 204 asks for
              // the address
    Login,    // login: what the HTTP status says (429, 5xx), else the table without 217
              // and 218, else a wording of the code (401, 403/119, 216, any other)
    Record,   // creating records: the reply's "error"
    Batch,    // the batch deletion: 305 is "不需要继续清空了", else "error"
    Network,  // no refusal reading: every failure is worded as a network failure
};

// What a successful reply must carry.
enum class Expect {
    Nothing,     // the body is not used
    Results,     // a query: an object with the array "results"; 404 with code 101 is an
                 // empty listing (the class has never been written)
    BatchItems,  // a batch: an array of {"success":…} / {"error":{code,error}} items
    User,        // a login: the service's user object, a JSON object with the texts
                 // "sessionToken" and "objectId" and the "username" that was sent
};

struct Outcome {
    enum class Kind {
        Success,  // `results` holds the records of a query
        Refused,  // `message` is the reading's message, without the "错误:" prefix
        Network,  // `message` is "网络请求错误:" followed by what went wrong
    };
    Kind kind = Kind::Network;
    QString message;
    QJsonArray results;        // Success of Expect::Results: the records (objects), in reply order
    int skipped = 0;           // entries of "results" left out because they were not objects
    bool absentClass = false;  // Success read from 404 / code 101
};

// `status` is the reply's HTTP status, or 0 when no usable reply arrived; `failure`
// then says why in the user's words (the HTTP client's failure, a stall, ...).
// `username` is the account a login sent (Expect::User only).
Outcome read(Reading reading, Expect expect, int status, const QByteArray& body,
             const QString& failure = {}, const QString& username = {});

// The message of a code in the account reading's table, or the empty text.
QString accountMessage(qint64 code);
// The message of the login reading for a refusal with this HTTP status and, when the
// body carried one, this code; empty when neither says anything (the network reading
// applies then).
QString loginMessage(int status, std::optional<qint64> code);

}  // namespace cloudReply
