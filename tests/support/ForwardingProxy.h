#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// An HTTP proxy on 127.0.0.1 for tests, as a client is asked to use one: each request
// comes in absolute form ("GET http://host:port/path HTTP/1.1"), is sent on to that
// host with a connection of its own, and its reply comes back; then the connection
// ends. It keeps the target of every request. Plain http only (no CONNECT).
class ForwardingProxy : public QObject {
    Q_OBJECT
public:
    ForwardingProxy();
    ~ForwardingProxy() override;

    // "http://127.0.0.1:<port>"
    QString url() const;
    // The targets of the requests it carried, in order.
    const QList<QByteArray>& targets() const { return targets_; }

private:
    void accept(QTcpSocket* client);

    QTcpServer* server_ = nullptr;
    QList<QByteArray> targets_;
};
