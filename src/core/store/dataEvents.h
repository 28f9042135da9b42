#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Announces changes of stored records to every page that shows them, whichever page
// made the change. Lives on the interface thread.
class DataEvents : public QObject {
    Q_OBJECT
public:
    static DataEvents& instance();

    void announceMaterialsDeleted(const QStringList& keys) { emit materialsDeleted(keys); }
    void announceGroupsDeleted(const QStringList& keys) { emit groupsDeleted(keys); }
    void announceCurrentGroupChanged(const QString& key) { emit currentGroupChanged(key); }
    void announceMaterialStored(const QString& key, const QString& groupKey) {
        emit materialStored(key, groupKey);
    }
    void announceAccountChanged() { emit accountChanged(); }
    void announceAddressesChanged(const QString& key) { emit addressesChanged(key); }

signals:
    // Rows of MaterialObject with these keys are gone.
    void materialsDeleted(const QStringList& keys);
    // Rows of TaskObject with these keys are gone (their materials with them).
    void groupsDeleted(const QStringList& keys);
    // The group extractions are saved into is now `key`.
    void currentGroupChanged(const QString& key);
    // A material was stored (an extraction) into the group `groupKey`.
    void materialStored(const QString& key, const QString& groupKey);
    // The logged-in account (the preference "username") may have changed.
    void accountChanged();
    // The material `key` holds the video and cover addresses of a new extraction.
    void addressesChanged(const QString& key);

private:
    DataEvents() = default;
};
