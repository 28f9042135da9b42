/*
 * Builds the card of one client from a picture, a name label and a menu in a vertical layout, and
 * paints the raised card behind them. The constructor fills the widgets once; setClient later
 * swaps picture and name in place. A menu choice goes to the callback together with the client
 * held at that moment.
 */
#include "gui/models/ClientGridCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "gui/kit/ElidedLabel.h"
#include "gui/kit/PopupmenuView.h"
#include "gui/kit/ui.h"

namespace {

constexpr int kPadding = 10;
constexpr qreal kCardRadius = 8;
constexpr qreal kPictureRadius = 10;
constexpr int kShadow = 3;  // the card's shadow below it

// The picture of a client: the image fitted to the width, centred and clipped to a
// card with rounded corners; a grey ground where the image leaves space or is missing.
class Picture : public QWidget {
public:
    Picture(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
        setObjectName(QStringLiteral("clientPicture"));
        setFixedSize(ClientGridCell::kPictureSize, ClientGridCell::kPictureSize);
    }

    bool hasImage() const { return !image_.isNull(); }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), kPictureRadius, kPictureRadius);
        p.setClipPath(card);
        p.fillRect(rect(), QColor(0xEC, 0xEF, 0xF1));
        if (image_.isNull()) return;
        // The height follows from the full width. An image of 520 × 260 becomes 260 × 130 and
        // starts at y = 65, with grey above and below; one of 520 × 1040 becomes 520 high, starts
        // at -130 and loses its top and bottom to the clip.
        const qreal h = qreal(image_.height()) * width() / std::max(1, image_.width());
        p.drawImage(QRectF(0, (height() - h) / 2, width(), h), image_);
    }

private:
    QImage image_;
};

// A resource that cannot be loaded gives a null image, which Picture shows as the grey ground.
QImage pictureOf(const ClientObject& client) {
    return QImage(QStringLiteral(":/") + client.imageUrl);
}

}  // namespace

void ClientGridCell::setClient(const ClientObject& client) {
    // Compares with the old record, so m_client may only be replaced at the end. An unchanged
    // address skips loading the image again. The cast holds because the constructor makes
    // m_picture a Picture.
    if (client.imageUrl != m_client.imageUrl)
        static_cast<Picture*>(m_picture)->setImage(pictureOf(client));
    m_name->setText(client.name);
    m_client = client;
}

ClientGridCell::ClientGridCell(const ClientObject& client, int position, const QStringList& menu,
                               OnChoose onChoose, QWidget* parent)
    : QFrame(parent), m_client(client), m_position(position) {
    setObjectName(QStringLiteral("clientCell"));
    setFixedSize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    // The bottom margin is larger by the shadow's height, since the white card ends that much
    // above the widget's edge.
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding + kShadow);
    layout->setSpacing(8);

    // The picture is an image resource of the application, named by the entry.
    m_picture = new Picture(pictureOf(client), this);
    layout->addWidget(m_picture);

    m_name = new ElidedLabel(1, this);
    m_name->setObjectName(QStringLiteral("clientName"));
    ui::setTextLook(m_name, 16, QColor(0x21, 0x21, 0x21));
    m_name->setText(client.name);
    layout->addWidget(m_name);

    m_menu = new PopupmenuView(
        menu,
        [this, onChoose = std::move(onChoose)](const QString& text) {
            // Reads m_client and m_menu when an entry is chosen, not when the menu is built: the
            // client may have been replaced by setClient, and m_menu is assigned only after this
            // function object exists. An empty callback is allowed.
            if (onChoose) onChoose(m_client, m_position, text, m_menu);
        },
        this);
    m_menu->setObjectName(QStringLiteral("clientMenu"));
    layout->addWidget(m_menu, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

bool ClientGridCell::hasPicture() const {
    return static_cast<const Picture*>(m_picture)->hasImage();
}

void ClientGridCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(1.5, 0.5, -1.5, -0.5 - kShadow);
    // A soft shadow under the card makes it stand out from the page.
    p.setPen(Qt::NoPen);
    // Paints from the farthest layer to the nearest, offsets 3, 2 and 1 with alpha 10, 16 and 22,
    // so the shadow darkens towards the card. The white card must follow, as it covers all but the
    // lower rim.
    for (int i = kShadow; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 10 + 6 * (kShadow - i)));
        p.drawRoundedRect(card.translated(0, i), kCardRadius, kCardRadius);
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0xDD, 0xE2, 0xE6), 1));
    p.drawRoundedRect(card, kCardRadius, kCardRadius);
}
