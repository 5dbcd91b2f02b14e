#version 440
// Beat ticks and the loop region: zoomed like the lines, snapped to the pixel grid (ties to even)
// and pushed out by one pixel on each side.
layout(location = 0) in vec2 pos;
layout(location = 1) in float side;
layout(location = 2) in vec4 color;
layout(location = 0) out vec4 v_color;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float offset;
    float zoom;
    float half_width;
    vec2 size;
};

// Round to nearest, ties to even (roundEven is missing from older GLSL targets).
float round_even(float v) {
    float f = floor(v);
    float d = v - f;
    if (d > 0.5) return f + 1.0;
    if (d < 0.5) return f;
    return mod(f, 2.0) == 0.0 ? f : f + 1.0;
}

void main() {
    float x = (pos.x - offset) * zoom;
    if (half_width > 0.0) x = round_even((x + 1.0) / half_width) * half_width - 1.0;
    x += side * half_width;
    v_color = color;
    gl_Position = qt_Matrix * vec4((x + 1.0) * 0.5 * size.x, (1.0 - pos.y) * 0.5 * size.y, 0.0, 1.0);
}
