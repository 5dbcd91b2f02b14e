#pragma once

#include <QQuickImageProvider>

namespace nv::ui {

// Icons in one solid colour, keeping their alpha, for TintedIcon: the picture is tinted once on
// the CPU when it is loaded, so every renderer draws it as a plain image (the software adaptation
// runs no shaders) and the image cache keeps one copy per icon, size and colour.
//
// Ids are "<keep|stretch>/<rrggbb or aarrggbb>/<percent-encoded qrc: or file: URL>"; the size
// rules are those an Image with the same sourceSize and fillMode (keep: one that preserves the aspect ratio)
// loads its source by. Anything else loads nothing.
class TintedIconProvider : public QQuickImageProvider {
public:
    static constexpr const char* kId = "nv_tint";

    TintedIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requested) override;
};

}  // namespace nv::ui
