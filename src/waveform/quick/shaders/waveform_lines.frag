#version 440
// Scrolling lines: the styled colour from the vertex shader, premultiplied. Static mode has its
// own shader (waveform_lines_static.frag), so this one stays as cheap as a software rasteriser
// needs it.
layout(location = 0) in vec4 v_color;
layout(location = 1) in float v_x;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float offset;
    float zoom;
    float played_boundary;
    vec2 size;
    int shader_index;
    int static_mode;
    vec4 hsv;
};

void main() {
    vec3 c = v_color.rgb;
    float a = v_color.a * qt_Opacity;
    fragColor = vec4(clamp(c, 0.0, 1.0) * a, a);
}
