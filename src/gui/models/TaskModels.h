#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include "core/store/Objects.h"
#include "core/store/materialListing.h"

// The task groups of the left column, one row per group. Which row the mouse is over
// is kept here too, so the row's shade is drawn from the model like everything else.
class GroupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setGroups(const QList<TaskObject>& groups);
    const TaskObject& group(int row) const { return m_groups.at(row); }

    int hoverRow() const { return m_hover; }
    void setHoverRow(int row);

    // Rows whose cover is at this address.
    void coverArrived(const QString& url);

private:
    QList<TaskObject> m_groups;
    int m_hover = -1;
};

// The materials of the shown group, one row per material, in list order.
class MaterialListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The state of the material's video address at the clock's time
    // (addressExpiry::stateText): "链接有效至 14:05", "链接已过期" or the empty text.
    static constexpr int AddressStateRole = Qt::UserRole + 1;
    // Whether that address has expired (bool).
    static constexpr int AddressExpiredRole = Qt::UserRole + 2;
    // The name of the material's group, shown on its card while the page lists search
    // hits from every group; the empty text otherwise.
    static constexpr int GroupNameRole = Qt::UserRole + 10;
    // The state of the video file as the card shows it (fileState::cardText): "已下载
    // 12.3 MB", "文件已删除" or the empty text (never downloaded, or not answered yet).
    // Asking for it asks fileState::Watcher to look at the file (drawn cards only).
    static constexpr int FileStateRole = Qt::UserRole + 20;
    // Whether the video file was downloaded and is gone (bool), as last answered.
    static constexpr int FileMissingRole = Qt::UserRole + 21;

    // Redraws the rows of a file when the watcher answers for it.
    explicit MaterialListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A re-read with the same materials in the same order updates the rows in place,
    // so the view keeps its current card and scroll position; any other list resets.
    // Only the rows drawn are read (see MaterialListing).
    void setMaterials(const MaterialListing& materials);
    const MaterialObject& material(int row) const { return m_materials.at(row); }
    const MaterialListing& materials() const { return m_materials; }
    // The row of the material with this key among the rows read (every row drawn), or -1.
    int rowOfKey(const QString& key) const;

    // Redraws the rows whose cover is at this address.
    void coverArrived(const QString& url);

    // The group names shown on the cards, row by row (none: no names shown). Set before
    // the materials they belong to.
    void setGroupNames(const QStringList& names);

private:
    // Redraws the rows read whose field `field` is `value`, with one signal for their span.
    void redrawWhere(QString MaterialObject::*field, const QString& value,
                     const QList<int>& roles = {});
    // Redraws the rows whose video file is at this path.
    void fileStateChanged(const QString& path);

    MaterialListing m_materials;
    QStringList m_groupNames;
};
