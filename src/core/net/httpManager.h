#pragma once

class QNetworkAccessManager;

// Internal to net: the access manager of the process, made at its first use on the
// interface thread and owned by the application object.
namespace net {

QNetworkAccessManager* manager();
// The manager when it was made already, else null.
QNetworkAccessManager* existingManager();
// Sets the proxy in use (proxy()) on `manager`.
void applyProxy(QNetworkAccessManager* manager);

}  // namespace net
