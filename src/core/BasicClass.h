#pragma once

#include <QString>

// The label/value row that lists and pick-one dialogs show. Never stored.
struct BasicClass {
    QString title;
    QString value;
    QString path;
    QString image;
    QString url;
    QString objectId;
    bool isCheck = false;
};
