#pragma once

#include <QString>

// The label/value row that lists and pick-one dialogs show. Never stored.
struct BasicClass {
    // What a row stands for, where its actions depend on it (the result rows of a
    // material); plain list rows are `Plain`.
    enum class Kind { Plain, Title, Video, Cover };

    QString title;
    QString value;
    QString path;
    QString image;
    QString url;
    QString objectId;
    bool isCheck = false;
    Kind kind = Kind::Plain;
    // Of a client row (a session record of the account): the computer's host name ("" when
    // the record has none) and when that client last logged in, in milliseconds since
    // the epoch (0 when the record does not say).
    QString host;
    qint64 loggedInMs = 0;
};
