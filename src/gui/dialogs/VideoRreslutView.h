#pragma once

#include <QList>
#include <QWidget>

#include <array>
#include <functional>

#include "core/app/BasicClass.h"
#include "core/store/Objects.h"

class GetVideoCell;

// The details of one stored material: a title bar "详情" and its title, cover and
// video rows.
class VideoRreslutView : public QWidget {
    Q_OBJECT
public:
    VideoRreslutView(const MaterialObject& material, std::function<void()> onClose,
                     QWidget* parent = nullptr);

    void onCopy(const BasicClass& row);
    void onDownload(const BasicClass& row, const MaterialObject& material);
    // Reads the material again by its key and rebuilds the rows.
    void upDatas();

    const MaterialObject& material() const { return m_material; }
    const QList<BasicClass>& rows() const { return m_rows; }
    GetVideoCell* cell(int index) const { return m_cells.at(size_t(index)); }

    static QList<BasicClass> rowsOf(const MaterialObject& material);

private:
    void showRows();

    MaterialObject m_material;
    QList<BasicClass> m_rows;
    std::array<GetVideoCell*, 3> m_cells{};
};
