#include "waveform/quick/materials.h"

#include <QSGMaterialShader>
#include <cstring>

#include "waveform/geometry.h"
#include "waveform/ticks.h"

namespace nv::waveform::quick {
namespace {

void put(QByteArray* buf, int at, const void* data, std::size_t size) { std::memcpy(buf->data() + at, data, size); }

// The matrix and opacity every block starts with. Written every time: each view's nodes are
// their own batches, and a batch's buffer must hold its own values.
void put_common(QSGMaterialShader::RenderState& state, QByteArray* buf) {
    const QMatrix4x4 m = state.combinedMatrix();
    put(buf, 0, m.constData(), 64);
    const float opacity = state.opacity();
    put(buf, 64, &opacity, 4);
}

class LineShader : public QSGMaterialShader {
public:
    explicit LineShader(bool static_variant) {
        setShaderFileName(VertexStage, QStringLiteral(":/qt/qml/Nembra/Waveform/shaders/waveform_lines.vert.qsb"));
        setShaderFileName(FragmentStage,
                          static_variant
                              ? QStringLiteral(":/qt/qml/Nembra/Waveform/shaders/waveform_lines_static.frag.qsb")
                              : QStringLiteral(":/qt/qml/Nembra/Waveform/shaders/waveform_lines.frag.qsb"));
    }
    bool updateUniformData(RenderState& state, QSGMaterial* material, QSGMaterial*) override {
        QByteArray* buf = state.uniformData();
        put_common(state, buf);
        const auto& u = static_cast<LineMaterial*>(material)->uniforms;
        const float f[] = {u.offset, u.zoom, u.played_boundary, u.width, u.height};
        put(buf, 68, f, sizeof f);
        const int i[] = {u.shader_index, u.static_mode ? 1 : 0};
        put(buf, 88, i, sizeof i);
        const float hsv[] = {u.hsv.h, u.hsv.s, u.hsv.v, 0.0f};
        put(buf, 96, hsv, sizeof hsv);
        return true;
    }
};

class TickShader : public QSGMaterialShader {
public:
    TickShader() {
        setShaderFileName(VertexStage, QStringLiteral(":/qt/qml/Nembra/Waveform/shaders/waveform_ticks.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/qt/qml/Nembra/Waveform/shaders/waveform_ticks.frag.qsb"));
    }
    bool updateUniformData(RenderState& state, QSGMaterial* material, QSGMaterial*) override {
        QByteArray* buf = state.uniformData();
        put_common(state, buf);
        const auto& u = static_cast<TickMaterial*>(material)->uniforms;
        const float f[] = {u.offset, u.zoom, u.half_width};
        put(buf, 68, f, sizeof f);
        const float size[] = {u.width, u.height};
        put(buf, 80, size, sizeof size);
        return true;
    }
};

int compare_identity(const QSGMaterial* a, const QSGMaterial* b) { return a == b ? 0 : (a < b ? -1 : 1); }

}  // namespace

// RequiresFullMatrix keeps the renderer from merging these nodes: their positions are in the
// track's space, not the item's, and only the shader maps them.
LineMaterial::LineMaterial(bool static_variant) : static_variant(static_variant) {
    setFlag(Blending | RequiresFullMatrix);
}
QSGMaterialType* LineMaterial::type() const {
    static QSGMaterialType scrolling;
    static QSGMaterialType still;
    return static_variant ? &still : &scrolling;
}
QSGMaterialShader* LineMaterial::createShader(QSGRendererInterface::RenderMode) const {
    return new LineShader(static_variant);
}
int LineMaterial::compare(const QSGMaterial* other) const { return compare_identity(this, other); }

TickMaterial::TickMaterial() { setFlag(Blending | RequiresFullMatrix); }
QSGMaterialType* TickMaterial::type() const {
    static QSGMaterialType t;
    return &t;
}
QSGMaterialShader* TickMaterial::createShader(QSGRendererInterface::RenderMode) const { return new TickShader; }
int TickMaterial::compare(const QSGMaterial* other) const { return compare_identity(this, other); }

const QSGGeometry::AttributeSet& line_attributes() {
    static const QSGGeometry::Attribute attrs[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 4, QSGGeometry::UnsignedByteType,
                                                        QSGGeometry::ColorAttribute)};
    static const QSGGeometry::AttributeSet set{2, sizeof(LineVertex), attrs};
    return set;
}

const QSGGeometry::AttributeSet& tick_attributes() {
    static const QSGGeometry::Attribute attrs[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 1, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
        QSGGeometry::Attribute::createWithAttributeType(2, 4, QSGGeometry::UnsignedByteType,
                                                        QSGGeometry::ColorAttribute)};
    static const QSGGeometry::AttributeSet set{3, sizeof(TickVertex), attrs};
    return set;
}

}  // namespace nv::waveform::quick
