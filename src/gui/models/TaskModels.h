#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include "core/store/Objects.h"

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

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A re-read with the same materials in the same order updates the rows in place,
    // so the view keeps its current card and scroll position; any other list resets.
    void setMaterials(const QList<MaterialObject>& materials);
    const MaterialObject& material(int row) const { return m_materials.at(row); }
    // The row of the material with this key, or -1.
    int rowOfKey(const QString& key) const;

    // Redraws the rows whose cover is at this address.
    void coverArrived(const QString& url);

private:
    void indexCovers();

    QList<MaterialObject> m_materials;
    QHash<QString, QList<int>> m_rowsByCover;
};
