#include "tinted_icon_provider.h"

#include <QColor>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QUrl>
#include <cmath>

namespace nv::ui {
namespace {

// The size a source of `original` size loads at for a requested size (a side of 0: free).
QSize load_size(QSize original, QSize requested, bool scalable, bool keep_aspect) {
    const bool free = requested.width() <= 0 && requested.height() <= 0;
    if ((free && !scalable) || original.isEmpty()) return {};
    if (free) return original;
    if (!keep_aspect && scalable && !requested.isEmpty()) return requested;
    // One scale for both sides: a raster source is only ever scaled down unless the aspect is
    // kept; with the aspect kept the larger scale wins, so the picture covers the requested size.
    double ratio = 0.0;
    if (requested.width() > 0 && (keep_aspect || scalable || requested.width() < original.width()))
        ratio = double(requested.width()) / original.width();
    if (requested.height() > 0 && (keep_aspect || scalable || requested.height() < original.height())) {
        const double h = double(requested.height()) / original.height();
        if (ratio == 0.0 || (keep_aspect ? h > ratio : h < ratio)) ratio = h;
    }
    if (ratio <= 0.0) return {};
    return QSize(int(std::lround(original.width() * ratio)), int(std::lround(original.height() * ratio)));
}

}  // namespace

QImage TintedIconProvider::requestImage(const QString& id, QSize* size, const QSize& requested) {
    const QString mode = id.section(QLatin1Char('/'), 0, 0);
    const QColor tint = QColor::fromString(QLatin1Char('#') + id.section(QLatin1Char('/'), 1, 1));
    const QUrl source(QUrl::fromPercentEncoding(id.section(QLatin1Char('/'), 2).toUtf8()));
    QString path;
    if (source.scheme() == QLatin1String("qrc")) path = QLatin1Char(':') + source.path();
    else if (source.isLocalFile()) path = source.toLocalFile();
    if (path.isEmpty() || !tint.isValid() || (mode != QLatin1String("keep") && mode != QLatin1String("stretch")))
        return {};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&file);
    const QByteArray format = reader.format();
    const QSize original = reader.size();
    if (size) *size = original;
    const QSize load = load_size(original, requested, format == "svg" || format == "svgz",
                                 mode == QLatin1String("keep"));
    if (load.isValid()) reader.setScaledSize(load);
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // Every pixel takes the colour, times its own alpha.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

}  // namespace nv::ui
