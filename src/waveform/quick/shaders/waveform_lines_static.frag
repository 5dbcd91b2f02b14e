#version 440
// Static mode: the played part (left of the boundary) turns grey, feathered over about two
// pixels; the style comes from the vertex shader.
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

float luma(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

void main() {
    vec3 c = v_color.rgb;
    float played = 1.0 - smoothstep(played_boundary - 0.002, played_boundary + 0.002, v_x);
    c = mix(c, vec3(luma(c)), played);
    float a = v_color.a * qt_Opacity;
    fragColor = vec4(clamp(c, 0.0, 1.0) * a, a);
}
