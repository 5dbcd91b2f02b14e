#pragma once
// The two scene-graph materials of a deck view: waveform lines (colour style, static greying)
// and ticks (pixel-snapped quads with a side). Their uniforms are all a frame changes.
#include <QSGGeometry>
#include <QSGMaterial>

#include "waveform/style.h"

namespace nv::waveform::quick {

struct LineUniforms {
    float offset = 0.0f;
    float zoom = 1.0f;
    float played_boundary = 0.0f;
    float width = 0.0f;  // item size, logical pixels
    float height = 0.0f;
    int shader_index = 0;
    bool static_mode = false;
    Hsv hsv;
};

struct TickUniforms {
    float offset = 0.0f;
    float zoom = 1.0f;
    float half_width = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class LineMaterial : public QSGMaterial {
public:
    // The static variant greys the played part per fragment; the scrolling one does not.
    explicit LineMaterial(bool static_variant);
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override;
    LineUniforms uniforms;
    const bool static_variant;
};

class TickMaterial : public QSGMaterial {
public:
    TickMaterial();
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override;
    TickUniforms uniforms;
};

// Vertex layouts: LineVertex (x, y, RGBA8) and TickVertex (x, y, side, RGBA8).
const QSGGeometry::AttributeSet& line_attributes();
const QSGGeometry::AttributeSet& tick_attributes();

}  // namespace nv::waveform::quick
