#version 440
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float offset;
    float zoom;
    float half_width;
    vec2 size;
};

void main() {
    float a = v_color.a * qt_Opacity;
    fragColor = vec4(v_color.rgb * a, a);
}
