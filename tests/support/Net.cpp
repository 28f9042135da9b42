/*
 * Finds a port without a listener by briefly opening one, and resets the shared settings before
 * pointing them at test servers.
 */
#include "support/Net.h"

#include <QHostAddress>
#include <QTcpServer>

#include "core/app/ServiceSettings.h"
#include "support/LeanCloudDouble.h"
#include "support/ParseServiceDouble.h"

namespace testnet {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    // Must be read before close(), after which serverPort() gives 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QString refusingBaseUrl() {
    return QStringLiteral("http://127.0.0.1:%1").arg(freePort());
}

void useServices(const ParseServiceDouble& parse, const LeanCloudDouble* cloud) {
    ServiceSettings::current() = ServiceSettings();
    parse.install();
    if (cloud) cloud->install();
}

}  // namespace testnet
