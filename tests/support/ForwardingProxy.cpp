/*
 * Relays plain HTTP requests between pairs of sockets on the Qt event loop, so nothing moves while
 * the proxy's thread blocks. A client's bytes are gathered until the request head is complete; the
 * head is then rewritten for the origin server and sent over a second socket, whose reply is
 * passed back. The second socket is a child of the first, which deletes itself once disconnected,
 * so a pair goes together.
 */
#include "ForwardingProxy.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

ForwardingProxy::ForwardingProxy() : server_(new QTcpServer(this)) {
    server_->listen(QHostAddress::LocalHost);
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
    });
}

ForwardingProxy::~ForwardingProxy() = default;

QString ForwardingProxy::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort());
}

void ForwardingProxy::accept(QTcpSocket* client) {
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    auto head = std::make_shared<QByteArray>();
    auto upstream = std::make_shared<QPointer<QTcpSocket>>();
    connect(client, &QTcpSocket::readyRead, this, [this, client, head, upstream] {
        if (*upstream) {  // the request's body, on its way
            (*upstream)->write(client->readAll());
            return;
        }
        *head += client->readAll();
        // The blank line may be split between two reads, so the whole of what has been gathered is
        // searched each time.
        const qsizetype end = head->indexOf("\r\n\r\n");
        if (end < 0) return;
        QList<QByteArray> lines = head->left(end).split('\n');
        const QByteArray rest = head->mid(end + 4);
        const QList<QByteArray> request = lines.first().trimmed().split(' ');
        const QUrl target = QUrl::fromEncoded(request.value(1));
        // Kept before the check below, so the target of a request answered with 400 is listed too.
        targets_.append(request.value(1));
        if (request.size() != 3 || target.scheme() != QLatin1String("http")) {
            client->write(
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        // The request as the server is asked: its path, and one request a connection.
        QByteArray sent = request[0] + ' ' +
                          target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' ' +
                          request[2] + "\r\n";
        // A target without a path leaves "GET  HTTP/1.1"; the slash goes in at index 4, giving
        // "GET / HTTP/1.1".
        if (!sent.startsWith(request[0] + " /")) sent.replace(request[0].size() + 1, 0, "/");
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            // These concern the client's connection to the proxy, not the one to the server, which
            // gets its own "Connection: close" below.
            if (name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
                name == "proxy-authorization")
                continue;
            sent += line + "\r\n";
        }
        sent += "Connection: close\r\n\r\n" + rest;
        auto* server = new QTcpSocket(client);
        *upstream = server;
        auto replyHead = std::make_shared<bool>(false);
        connect(server, &QTcpSocket::connected, server, [server, sent] { server->write(sent); });
        connect(server, &QTcpSocket::readyRead, client, [client, server, replyHead] {
            QByteArray bytes = server->readAll();
            // The client is told the connection ends with this reply.
            if (!*replyHead) {
                const qsizetype lineEnd = bytes.indexOf("\r\n");
                if (lineEnd > 0) {
                    // Goes in right after the status line: for "HTTP/1.1 200 OK" the line ends at
                    // 15 and the header starts at 17.
                    bytes.insert(lineEnd + 2, "Proxy-Connection: close\r\n");
                    *replyHead = true;
                }
            }
            client->write(bytes);
        });
        connect(server, &QTcpSocket::disconnected, client, [client] {
            client->flush();
            client->disconnectFromHost();
        });
        connect(server, &QTcpSocket::errorOccurred, client, [client, server] {
            // A server that closes after its reply also raises an error, while still connected;
            // the disconnected handler ends that case. A failed connection is already unconnected
            // here and becomes a 502.
            if (server->state() != QAbstractSocket::UnconnectedState) return;
            client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            client->disconnectFromHost();
        });
        server->connectToHost(target.host(), quint16(target.port(80)));
    });
}
