#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>

// Reads what the cloud service answered to one request into the outcome of the
// operation that sent it. Pure: no network, no logging, no state.
namespace cloudReply {

// How an operation words a refusal (a reply outside 200-299 whose body is a JSON
// object with a numeric "code").
enum class Reading {
    Account,  // registration and password reset: the full code table, else "error"
    Login,    // login: the table without 217 and 218, else "未知错误"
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
Outcome read(Reading reading, Expect expect, int status, const QByteArray& body,
             const QString& failure = {});

// The message of a code in the account reading's table, or the empty text.
QString accountMessage(qint64 code);
// The message of a code in the login reading, "未知错误" for codes outside its table.
QString loginMessage(qint64 code);

}  // namespace cloudReply
