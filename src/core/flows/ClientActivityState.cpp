/*
 * Keeps the list of client entries and carries out what is chosen from their menus. setDatas()
 * waits for the database, fills an empty table from defaultEntries() and ends in refresh(), which
 * replaces m_clients and signals the page. A choice enters at onMenu(), which turns the text into
 * an action and the entry's name into a kind, and acts only when the two fit. A finished download
 * comes back to refresh(), so the list is read from the table again.
 */
#include "core/flows/ClientActivityState.h"
#include "core/flows/menuActions.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

#include <memory>

#include "core/app/Global.h"
#include "core/app/LoopUtil.h"
#include "core/app/ServiceSettings.h"
#include "core/app/UiPort.h"
#include "core/app/logFailure.h"
#include "core/download/browseFile.h"
#include "core/download/download.h"
#include "core/store/clients.h"

namespace {

using global::logFailure;

QString noAddressText(ClientActivityState::Kind kind) {
    return kind == ClientActivityState::Kind::Web ? QStringLiteral("未配置网页地址")
                                                  : QStringLiteral("未配置下载地址");
}

// An address of nothing but spaces counts as not configured.
bool hasAddress(const ClientObject& client) {
    return !client.url.trimmed().isEmpty();
}

// These texts must stay equal to those in menuAt(): the text alone decides the action, and one
// that is not found here makes onMenu() do nothing.
constexpr menuActions::Entry<ClientActivityState::Action> kEntries[] = {
    {"下载", ClientActivityState::Action::Download},
    {"扫码安装", ClientActivityState::Action::ScanToInstall},
    {"在浏览器打开", ClientActivityState::Action::OpenInBrowser},
    {"复制链接", ClientActivityState::Action::CopyLink},
};

}  // namespace

QList<ClientObject> ClientActivityState::defaultEntries() {
    const ServiceSettings& settings = ServiceSettings::current();
    struct Entry {
        const char* name;
        const char* image;
        QString url;
        const char* endStr;
    };
    const Entry entries[] = {
        {"Windows电脑", "images/windows.png", settings.clientWindowsUrl, "msi"},
        {"Mac电脑", "images/mac.png", settings.clientMacosUrl, "dmg"},
        {"安卓手机", "images/android.png", settings.clientAndroidUrl, "apk"},
        {"浏览器网页端", "images/web.png", settings.clientWebUrl, ""},
    };
    // The list is ordered by creation time: give each entry a time of its own, even
    // when all four are made within one millisecond.
    const qint64 created = global::currentTimeMs();
    QList<ClientObject> list;
    for (const Entry& e : entries) {
        ClientObject client;
        client.name = QString::fromUtf8(e.name);
        client.imageUrl = QString::fromUtf8(e.image);
        client.url = e.url;
        client.endStr = QString::fromUtf8(e.endStr);
        // The size is read before the entry is appended, so it counts 0 to 3: with created = 1000
        // the entries get 1000, 1001, 1002 and 1003, which keeps them in the order of the table
        // above.
        client.createDate = created + list.size();
        list << client;
    }
    return list;
}

// The rows follow the order of defaultEntries(), by position and not by kind. onMenu() goes by the
// name instead, so reordering the entries without these rows would offer actions that it then
// ignores.
QStringList ClientActivityState::menuAt(int position) {
    static const QList<QStringList> menus{
        {QStringLiteral("下载"), QStringLiteral("复制链接")},
        {QStringLiteral("下载"), QStringLiteral("复制链接")},
        {QStringLiteral("扫码安装"), QStringLiteral("复制链接")},
        {QStringLiteral("在浏览器打开"), QStringLiteral("复制链接")},
    };
    return position >= 0 && position < menus.size() ? menus[position] : QStringList{};
}

std::optional<ClientActivityState::Action> ClientActivityState::actionOf(const QString& text) {
    return menuActions::actionOf(kEntries, text);
}

// The name is lower-cased first, so "Windows电脑" matches "windows"; the first match wins. An entry
// that matches nothing is Other, for which onMenu() only copies the link.
ClientActivityState::Kind ClientActivityState::kindOf(const ClientObject& client) {
    const QString name = client.name.toLower();
    if (name.contains(QStringLiteral("windows"))) return Kind::Windows;
    if (name.contains(QStringLiteral("mac"))) return Kind::Mac;
    if (name.contains(QStringLiteral("安卓"))) return Kind::Android;
    if (name.contains(QStringLiteral("网页"))) return Kind::Web;
    return Kind::Other;
}

ClientActivityState::ClientActivityState(QObject* parent) : QObject(parent) {}

ClientActivityState::~ClientActivityState() = default;

void ClientActivityState::setDatas() {
    if (!global::db) {
        // The tab can be opened while start-up still prepares the database; the
        // entries are read as soon as it is there.
        logFailure(QStringLiteral("数据库尚未打开,客户端列表稍后读取"));
        // Runs the whole function again once the database is there, so the fill and the read both
        // happen then.
        LoopUtil::whenDbReady(this, [this] { setDatas(); });
        return;
    }
    // All four or none, and only into an empty table.
    QString error;
    // A failed fill is only logged; the list is still read, so rows that are stored can be shown.
    if (!clients::fillIfEmpty(*global::db, defaultEntries(), &error)) logFailure(error);
    refresh();
}

void ClientActivityState::refresh() {
    if (!global::db) return;
    QString error;
    // On failure the previous list stays and no signal goes out, so the page keeps what it showed.
    auto stored = clients::clientsInOrder(*global::db, &error);
    if (!stored) {
        logFailure(error);
        return;
    }
    m_clients = std::move(*stored);
    emit clientsChanged();
}

// The position is only logged; the entry's kind and the chosen text decide what happens.
void ClientActivityState::onMenu(const ClientObject& client, int position, const QString& text) {
    qInfo().noquote()
        << QStringLiteral("客户端菜单:%1,%2,%3").arg(client.name).arg(position).arg(text);
    const std::optional<Action> action = actionOf(text);
    if (!action) return;
    const Kind kind = kindOf(client);
    // Action and kind must both fit: "下载" on an Android entry falls through all branches and does
    // nothing. Copying the link, the last branch, is open to every kind.
    if ((kind == Kind::Windows || kind == Kind::Mac) && *action == Action::Download) {
        download(client);
    } else if (kind == Kind::Android && *action == Action::ScanToInstall) {
        if (hasAddress(client))
            emit qrCodeWanted(client.url);
        else
            UiPort::current()->toast(noAddressText(kind));
    } else if (kind == Kind::Web && *action == Action::OpenInBrowser) {
        if (hasAddress(client))
            UiPort::current()->openUrl(client.url);
        else
            UiPort::current()->toast(noAddressText(kind));
    } else if (*action == Action::CopyLink) {
        if (hasAddress(client))
            UiPort::current()->copyText(client.url);
        else
            UiPort::current()->toast(noAddressText(kind));
    }
}

// A file already on disk is shown even when the entry has no address, because the address is
// checked only after the file.
void ClientActivityState::download(const ClientObject& client) {
    // Only the file's existence counts: one removed from disk is fetched again.
    if (!client.path.isEmpty() && QFileInfo(client.path).isFile()) {
        browseFile::browseFile(client.path);
        return;
    }
    if (!hasAddress(client)) {
        UiPort::current()->toast(noAddressText(kindOf(client)));
        return;
    }
    // The download can finish after this call has returned, when the caller's `client` may be
    // gone. The shared copy lives on in the callback, which reads the finished file's path from
    // it.
    auto record = std::make_shared<ClientObject>(client);
    // Becomes null if this object is deleted before the download ends.
    QPointer<ClientActivityState> self(this);
    download::download_clientObject(record, global::defaultDir,
                                    [self, record](const std::optional<QString>& failure) {
                                        if (failure) {
                                            UiPort::current()->toast(*failure);
                                            return;
                                        }
                                        // The entries in m_clients still carry the old path until
                                        // they are read again. Without this object only the
                                        // re-read is skipped; the file is shown either way.
                                        if (self) self->refresh();
                                        browseFile::browseFile(record->path);
                                    });
}
