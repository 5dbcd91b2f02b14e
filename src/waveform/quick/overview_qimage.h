#pragma once

#include <QImage>
#include <optional>

#include "waveform/overview.h"

namespace nv::waveform::quick {

// A painted overview as an image of its own; none for an empty one.
inline std::optional<QImage> overview_qimage(const std::optional<OverviewImage>& image) {
    if (!image || image->width == 0 || image->height == 0) return std::nullopt;
    return QImage(image->rgba.data(), int(image->width), int(image->height), int(image->width) * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

}  // namespace nv::waveform::quick
