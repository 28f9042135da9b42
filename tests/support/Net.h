#pragma once

#include <QString>

class LeanCloudDouble;
class ParseServiceDouble;

// Addresses on 127.0.0.1 and the service settings that point the application at the
// test servers (ParseServiceDouble, LeanCloudDouble, FileServer).
namespace testnet {

// A port of 127.0.0.1 that was free a moment ago and that nothing listens on now: a
// connection to it is refused.
quint16 freePort();

// "http://127.0.0.1:<port>" on a port nothing listens on.
QString refusingBaseUrl();

// Sets ServiceSettings::current() to what a fresh process has (no service, every time
// limit at its default), then points it at the parse double and, when one is given,
// the cloud double.
void useServices(const ParseServiceDouble& parse, const LeanCloudDouble* cloud = nullptr);

}  // namespace testnet
