#version 440
// Bright parts only: k = smoothstep(0.05, 0.15, max(r, g, b) x a).
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};
layout(binding = 1) uniform sampler2D source;

void main() {
    vec4 s = texture(source, qt_TexCoord0);
    float k = smoothstep(0.05, 0.15, max(s.r, max(s.g, s.b)) * s.a);
    fragColor = vec4(s.rgb * k, k) * qt_Opacity;
}
