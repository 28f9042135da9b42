/*
 * Sends a browseFile call to a plug-in host and passes the text of its reply to the caller's
 * callback. The reply arrives while invokeMethod is still running and is kept in a local variable;
 * the callback is then posted to the event loop.
 */
#include "core/plugin/PathOpener.h"

#include <QCoreApplication>
#include <QDebug>

// ownHost_ remembers that a host was given. If that host is destroyed later, host_ turns null and
// no call is sent, instead of silently going to the application-wide host.
PathOpener::PathOpener(pluginHost::PluginHost* host) : host_(host), ownHost_(host != nullptr) {}

pluginHost::PluginHost* PathOpener::currentHost() const {
    return ownHost_ ? host_.data() : pluginHost::appHost();
}

void PathOpener::browseFile(const QVariantMap& args,
                            std::function<void(std::optional<QString>)> done) {
    std::optional<QString> text;
    if (pluginHost::PluginHost* host = currentHost()) {
        // Capturing text by reference works only because invokeMethod runs its callback before it
        // returns.
        host->invokeMethod(QString::fromLatin1(kChannel), QStringLiteral("browseFile"), args,
                           [&text](const pluginHost::ReplyEnvelope& reply) {
                               if (reply.kind == pluginHost::ReplyEnvelope::Kind::Error) {
                                   qDebug().noquote() << QStringLiteral("打开文件夹失败:")
                                                      << QString::fromStdString(reply.errorCode)
                                                      << QString::fromStdString(reply.errorMessage);
                               }
                               if (reply.kind != pluginHost::ReplyEnvelope::Kind::Success) return;
                               if (const std::string* s = reply.result.get<std::string>()) {
                                   text = QString::fromStdString(*s);
                               }
                           });
    }
    if (!done) return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [done = std::move(done), text] { done(text); }, Qt::QueuedConnection);
    } else {
        done(text);
    }
}
