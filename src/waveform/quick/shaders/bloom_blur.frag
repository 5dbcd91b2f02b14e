#version 440
// 13-tap Gaussian along one texel step.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 direction;
};
layout(binding = 1) uniform sampler2D source;

void main() {
    const float w[7] = float[](0.1964, 0.1748, 0.1225, 0.0675, 0.0293, 0.0100, 0.0027);
    vec4 sum = texture(source, qt_TexCoord0) * w[0];
    for (int i = 1; i <= 6; ++i) {
        sum += texture(source, qt_TexCoord0 + float(i) * direction) * w[i];
        sum += texture(source, qt_TexCoord0 - float(i) * direction) * w[i];
    }
    fragColor = sum * qt_Opacity;
}
