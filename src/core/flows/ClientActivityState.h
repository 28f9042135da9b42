#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/store/Objects.h"

// The logic and list of the clients page: the entries of the `ClientObject` table,
// oldest first, the menu of each position and what the menu entries do. The table is
// filled with the four entries the first time it is found empty; it signals when the
// list was read again, and the page redraws from it. Notices, the clipboard and the
// browser go through UiPort; the QR code is asked of the page (qrCodeWanted).
class ClientActivityState : public QObject {
    Q_OBJECT
public:
    // What a menu entry does; chosen by the entry's text, once, in `actionOf`.
    enum class Action { Download, ScanToInstall, OpenInBrowser, CopyLink };
    // Which client an entry stands for, read from its name.
    enum class Kind { Windows, Mac, Android, Web, Other };

    // The four entries stored on the first fill, in order, with the addresses of the
    // service settings (an unset address is stored empty).
    static QList<ClientObject> defaultEntries();
    // The menu shown with the entry at a list position (empty beyond the fourth).
    static QStringList menuAt(int position);
    static std::optional<Action> actionOf(const QString& text);
    static Kind kindOf(const ClientObject& client);

    explicit ClientActivityState(QObject* parent = nullptr);
    ~ClientActivityState() override;

    const QList<ClientObject>& clients() const { return m_clients; }

    // Fills an empty table with the four entries, then reads the list.
    void setDatas();
    // Reads the list, oldest first, and signals the change.
    void refresh();
    // A menu entry of the entry at `position` was chosen.
    void onMenu(const ClientObject& client, int position, const QString& text);

signals:
    void clientsChanged();
    // Show the QR code of `url` next to the menu that was chosen from.
    void qrCodeWanted(const QString& url);

private:
    void download(const ClientObject& client);

    QList<ClientObject> m_clients;
};
