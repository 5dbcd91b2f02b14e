#version 440
// Waveform lines: track x is scrolled and zoomed here, so a frame changes only the uniforms. The
// colour style is applied here too: both ends of a line carry the same colour, so every fragment
// of it gets the same styled colour (style.cpp computes the same for cpu_raster).
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 v_color;
layout(location = 1) out float v_x;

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

vec3 rgb_to_hsv(vec3 c) {
    float hi = max(c.r, max(c.g, c.b));
    float lo = min(c.r, min(c.g, c.b));
    float delta = hi - lo;
    if (!(delta > 0.00001)) return vec3(0.0, 0.0, hi);
    float h;
    if (hi == c.r) {
        h = (c.g - c.b) / delta;
        if (h < 0.0) h += 6.0;
    } else if (hi == c.g) {
        h = 2.0 + (c.b - c.r) / delta;
    } else {
        h = 4.0 + (c.r - c.g) / delta;
    }
    return vec3(h / 6.0, delta / hi, hi);
}

vec3 hsv_to_rgb(vec3 v) {
    float chroma = v.z * v.y;
    float h6 = 6.0 * v.x;
    float x = chroma * (1.0 - abs(h6 - 2.0 * floor(h6 / 2.0) - 1.0));
    float m = v.z - chroma;
    vec3 c;
    if (h6 < 1.0) c = vec3(chroma, x, 0.0);
    else if (h6 < 2.0) c = vec3(x, chroma, 0.0);
    else if (h6 < 3.0) c = vec3(0.0, chroma, x);
    else if (h6 < 4.0) c = vec3(0.0, x, chroma);
    else if (h6 < 5.0) c = vec3(x, 0.0, chroma);
    else c = vec3(chroma, 0.0, x);
    return c + vec3(m);
}

vec3 styled(vec3 c) {
    if (shader_index == 1) return vec3(1.0) - c;
    if (shader_index == 2) return mix(vec3(luma(c)), 0.9 * c, 0.35);
    if (shader_index == 3) {
        float l = luma(c);
        float g = pow(max(l, 0.0), 0.35);
        float t = 0.9 * smoothstep(0.0, 1.0, l) + 0.1 * g;
        return clamp(mix(vec3(0.02, 0.06, 0.01), vec3(0.35, 1.0, 0.18), t) * (1.0 + 0.6 * g), 0.0, 1.2);
    }
    if (shader_index == 4) {
        vec3 blue = vec3(0.06, 0.29, 0.84);
        vec3 amber = vec3(0.95, 0.56, 0.07);
        float l = luma(c);
        vec3 o = l < 0.5 ? mix(blue, amber, smoothstep(0.0, 1.0, 2.0 * l))
                         : mix(amber, vec3(1.0), smoothstep(0.0, 1.0, 2.0 * (l - 0.5)));
        o += vec3(0.03, 0.02, 0.0) * smoothstep(0.4, 0.9, l);
        return clamp(o, 0.0, 1.0);
    }
    if (shader_index == 5) {
        vec3 h = rgb_to_hsv(c);
        h.x = fract(h.x + hsv.x);
        h.y *= hsv.y;
        h.z *= hsv.z;
        return hsv_to_rgb(h);
    }
    return c;
}

void main() {
    float x = (pos.x - offset) * zoom;
    v_x = x;
    v_color = vec4(styled(color.rgb), color.a);
    gl_Position = qt_Matrix * vec4((x + 1.0) * 0.5 * size.x, (1.0 - pos.y) * 0.5 * size.y, 0.0, 1.0);
}
