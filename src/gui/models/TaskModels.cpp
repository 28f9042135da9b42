/*
 * Two list models that keep the rows of the group list and of the material list and answer the
 * roles their views ask for. New rows come in through the setters, while an arrived cover or a
 * file answer changes no stored row and only emits dataChanged, so the view asks again. Expiry and
 * file states are not stored here: they are taken from the clock and the file watcher at the
 * moment of the request. Group names are matched to materials purely by row number.
 */
#include "gui/models/TaskModels.h"

#include <algorithm>

#include "core/app/Global.h"
#include "core/download/fileState.h"
#include "core/parse/addressExpiry.h"
#include "gui/kit/ui.h"

int GroupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_groups.size());
}

QVariant GroupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_groups.size()) return {};
    const TaskObject& g = m_groups.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return g.name;
        case Qt::ToolTipRole:  // the row cuts a long name with "…"
            return g.name.isEmpty() ? QString() : ui::plainToolTip(g.name);
        default:
            return {};
    }
}

void GroupListModel::setGroups(const QList<TaskObject>& groups) {
    beginResetModel();
    m_groups = groups;
    // The old row number may belong to another group in the new list.
    m_hover = -1;
    endResetModel();
}

void GroupListModel::setHoverRow(int row) {
    if (row == m_hover) return;
    // The new row is stored before the signals, so a view that reads hoverRow while handling them
    // sees the new state. Moving from row 2 to row 5 redraws both; -1, for no row, is skipped by
    // the range test.
    const int before = m_hover;
    m_hover = row;
    for (int r : {before, row})
        if (r >= 0 && r < m_groups.size()) emit dataChanged(index(r), index(r));
}

void GroupListModel::coverArrived(const QString& url) {
    for (int r = 0; r < m_groups.size(); ++r)
        if (m_groups.at(r).imageUrl == url) emit dataChanged(index(r), index(r));
}

MaterialListModel::MaterialListModel(QObject* parent) : QAbstractListModel(parent) {
    connect(&fileState::Watcher::instance(), &fileState::Watcher::stateChanged, this,
            &MaterialListModel::fileStateChanged);
}

int MaterialListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_materials.size());
}

QVariant MaterialListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_materials.size()) return {};
    const MaterialObject& m = m_materials.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return m.name;
        case Qt::CheckStateRole:
            return m.isCheck ? Qt::Checked : Qt::Unchecked;
        case AddressStateRole:
            return addressExpiry::stateText(m.url, global::currentTimeMs());
        case AddressExpiredRole:
            return addressExpiry::hasExpired(m.url, global::currentTimeMs());
        case GroupNameRole:
            // value() gives an empty string for a row beyond the list, so an empty or short list
            // of names shows no name instead of failing.
            return m_groupNames.value(index.row());
        case FileStateRole:
            return fileState::cardText(fileState::Watcher::instance().state(m.path));
        case FileMissingRole:
            // Reads the last answer through cached(), where the role above goes through state(),
            // which is the call that has the file looked at.
            return fileState::Watcher::instance().cached(m.path).kind == fileState::Kind::Missing;
        default:
            return {};
    }
}

void MaterialListModel::setMaterials(const MaterialListing& materials) {
    if (m_materials.sameRows(materials)) {
        // The listing is replaced even when the rows match, because fields such as the tick may
        // differ. The signal names no roles, which tells views that anything in the rows may have
        // changed.
        m_materials = materials;
        if (!m_materials.isEmpty()) emit dataChanged(index(0), index(int(m_materials.size()) - 1));
        return;
    }
    beginResetModel();
    m_materials = materials;
    endResetModel();
}

// Finds the first and the last match and reports everything between them. If rows 3, 7 and 9
// match, one signal covers 3 to 9, so rows that do not match are redrawn too; with no match
// nothing is emitted.
void MaterialListModel::redrawWhere(QString MaterialObject::*field, const QString& value,
                                    const QList<int>& roles) {
    // Only rows read can be drawn; the others read the database when they are.
    int low = -1;
    int high = -1;
    for (int r = 0; r < m_materials.size(); ++r) {
        // isRead has to be tested before at(), since at() on an unread row would fetch it just to
        // compare it.
        if (!m_materials.isRead(r) || m_materials.at(r).*field != value) continue;
        if (low < 0) low = r;
        high = r;
    }
    if (low >= 0) emit dataChanged(index(low), index(high), roles);
}

void MaterialListModel::fileStateChanged(const QString& path) {
    // Without this return an empty path would match all read rows that have no file path yet.
    if (path.isEmpty()) return;
    redrawWhere(&MaterialObject::path, path, {FileStateRole, FileMissingRole});
}

void MaterialListModel::setGroupNames(const QStringList& names) {
    // The same names again cause no redraw.
    if (names == m_groupNames) return;
    m_groupNames = names;
    if (!m_materials.isEmpty())
        emit dataChanged(index(0), index(int(m_materials.size()) - 1), {GroupNameRole});
}

int MaterialListModel::rowOfKey(const QString& key) const {
    return int(m_materials.rowOfKey(key));
}

void MaterialListModel::coverArrived(const QString& url) {
    // One signal for the span: thousands of materials may share a cover.
    redrawWhere(&MaterialObject::imageUrl, url);
}
