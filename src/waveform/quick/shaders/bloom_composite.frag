#version 440
// The sharp scene plus 1.5 x the blurred bloom.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};
layout(binding = 1) uniform sampler2D scene;
layout(binding = 2) uniform sampler2D bloom;

void main() {
    vec4 o = texture(scene, qt_TexCoord0);
    vec4 b = texture(bloom, qt_TexCoord0);
    vec3 rgb = o.rgb + 1.5 * b.rgb;
    float a = clamp(max(o.a, 1.5 * b.a), 0.0, 1.0);
    fragColor = vec4(min(rgb, vec3(1.0)), a) * qt_Opacity;
}
