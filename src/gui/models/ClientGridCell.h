#pragma once

#include <QFrame>
#include <QImage>
#include <QStringList>

#include <functional>

#include "core/store/Objects.h"

class ElidedLabel;
class PopupmenuView;

// The card of one client on the clients page, 280 by 360, raised, with a thin grey
// border: the client's picture (an image resource, 260 by 260, fitted to the width
// in a card with rounded corners; a grey ground while the resource is missing), its
// name on one line cut with an ellipsis, and the "详情" menu. Choosing a menu entry
// hands over the entry, the cell's position, the chosen text and the menu view, the
// anchor of pop-ups that belong to the cell.
class ClientGridCell : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 360;
    static constexpr int kPictureSize = 260;

    using OnChoose = std::function<void(const ClientObject& client, int position,
                                        const QString& text, QWidget* anchor)>;

    ClientGridCell(const ClientObject& client, int position, const QStringList& menu,
                   OnChoose onChoose, QWidget* parent = nullptr);

    const ClientObject& client() const { return m_client; }
    // Shows another reading of the record (the menu stays: it belongs to the position).
    void setClient(const ClientObject& client);
    int position() const { return m_position; }
    PopupmenuView* menuView() const { return m_menu; }
    ElidedLabel* nameLabel() const { return m_name; }
    QWidget* pictureView() const { return m_picture; }
    // Whether the picture resource was found (else the grey ground shows).
    bool hasPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ClientObject m_client;
    int m_position;
    QWidget* m_picture = nullptr;
    ElidedLabel* m_name = nullptr;
    PopupmenuView* m_menu = nullptr;
};
