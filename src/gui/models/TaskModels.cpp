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
    m_hover = -1;
    endResetModel();
}

void GroupListModel::setHoverRow(int row) {
    if (row == m_hover) return;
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
            return m_groupNames.value(index.row());
        case FileStateRole:
            return fileState::cardText(fileState::Watcher::instance().state(m.path));
        case FileMissingRole:
            return fileState::Watcher::instance().cached(m.path).kind == fileState::Kind::Missing;
        default:
            return {};
    }
}

void MaterialListModel::setMaterials(const QList<MaterialObject>& materials) {
    const bool sameRows =
        std::equal(m_materials.cbegin(), m_materials.cend(), materials.cbegin(), materials.cend(),
                   [](const MaterialObject& a, const MaterialObject& b) { return a.key == b.key; });
    if (sameRows) {
        // The indexes of covers and files are made again only when an address or a path
        // changed (a mark or a date alone leaves them as they are).
        const bool sameFiles =
            std::equal(m_materials.cbegin(), m_materials.cend(), materials.cbegin(),
                       [](const MaterialObject& a, const MaterialObject& b) {
                           return a.imageUrl == b.imageUrl && a.path == b.path;
                       });
        m_materials = materials;
        if (!sameFiles) {
            indexCovers();
            indexPaths();
        }
        if (!m_materials.isEmpty()) emit dataChanged(index(0), index(int(m_materials.size()) - 1));
        return;
    }
    beginResetModel();
    m_materials = materials;
    indexCovers();
    indexPaths();
    endResetModel();
}

void MaterialListModel::indexCovers() {
    m_rowsByCover.clear();
    for (int r = 0; r < m_materials.size(); ++r)
        m_rowsByCover[m_materials.at(r).imageUrl].append(r);
}

void MaterialListModel::indexPaths() {
    m_rowsByPath.clear();
    for (int r = 0; r < m_materials.size(); ++r) {
        const QString& path = m_materials.at(r).path;
        if (!path.isEmpty()) m_rowsByPath[path].append(r);
    }
}

void MaterialListModel::fileStateChanged(const QString& path) {
    const auto it = m_rowsByPath.constFind(path);
    if (it == m_rowsByPath.constEnd()) return;
    const QList<int> roles{FileStateRole, FileMissingRole};
    for (int row : *it) emit dataChanged(index(row), index(row), roles);
}

void MaterialListModel::setGroupNames(const QStringList& names) {
    if (names == m_groupNames) return;
    m_groupNames = names;
    if (!m_materials.isEmpty())
        emit dataChanged(index(0), index(int(m_materials.size()) - 1), {GroupNameRole});
}

int MaterialListModel::rowOfKey(const QString& key) const {
    for (int r = 0; r < m_materials.size(); ++r)
        if (m_materials.at(r).key == key) return r;
    return -1;
}

void MaterialListModel::coverArrived(const QString& url) {
    const auto it = m_rowsByCover.constFind(url);
    if (it == m_rowsByCover.constEnd()) return;
    // One signal for the span: thousands of materials may share a cover.
    const auto [low, high] = std::minmax_element(it->cbegin(), it->cend());
    emit dataChanged(index(*low), index(*high));
}
