#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What a cell draws as a cover: the loaded image, the placeholder while it loads, a
// neutral picture when there is no cover (yet) to load, or the error image when a
// cover could not be loaded. Covers come from the cover cache, which
// fetches only what cells ask for while they are drawn.
namespace coverArt {

enum class Shown { Image, Placeholder, NoCover, Error };

struct Art {
    QImage image;  // at `size`, cropped to fill it
    Shown shown = Shown::Placeholder;
};

// The cover at `url`; an empty address is no cover at all, not a failure.
Art forAddress(const QString& url, const QSize& size);

// A material's cover: its own address, else the hosted placeholder set in the
// service settings, else the neutral no-cover picture.
QString materialCoverUrl(const QString& imageUrl);
Art forMaterial(const QString& imageUrl, const QSize& size);

// The asset images at a size, cropped to fill it.
QImage placeholder(const QSize& size);
QImage noCover(const QSize& size);
QImage error(const QSize& size);

}  // namespace coverArt
