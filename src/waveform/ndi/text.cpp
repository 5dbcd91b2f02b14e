#include "waveform/ndi/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "core/utf8.h"
#include "waveform/cpu_raster.h"
#include "waveform/ndi/render.h"

namespace nv::waveform::ndi {

namespace embedded {
extern const std::span<const std::uint8_t> seven_segment_font;
}

namespace {

constexpr std::size_t kMaxTextBytes = 4096;           // no area shows more; longer text is cut
constexpr std::size_t kMaxSources = 16;               // fallback faces are few: this bounds hostile titles
constexpr std::size_t kMaxCoverageBytes = 16u << 20;  // glyph cache; dropped whole when full
constexpr int kSubpixelBins = 4;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kSans = 0, kSevenSegment = 1;

struct FontSource {
    std::string path;  // empty: the built-in seven-segment bytes
    int index = 0;
    FT_Face probe = nullptr;  // unsized, for character coverage
};

struct SizedFace {
    std::size_t source = 0;
    FT_F26Dot6 size = 0;
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    float ascent = 0.0f, descent = 0.0f;
};

struct GlyphBitmap {
    int left = 0, top = 0;
    int width = 0, height = 0;
    std::size_t offset = 0;
};

struct ShapedGlyph {
    std::uint32_t glyph;
    std::uint32_t face;
    float advance, x_offset, y_offset;
    bool space;
};

struct CodePoint {
    char32_t cp;
    std::size_t offset;
};

// Decodes UTF-8; a malformed sequence becomes U+FFFD and decoding goes on at the next byte.
void decode_utf8(std::string_view s, std::vector<CodePoint>& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        out.push_back({ok ? cp : U'\uFFFD', i});
        i += ok ? n : 1;
    }
}

std::optional<FontSource> match_font(FcConfig* config, const char* family, std::optional<char32_t> needs) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (needs) {
        FcCharSet* set = FcCharSetCreate();
        FcCharSetAddChar(set, *needs);
        FcPatternAddCharSet(pattern, FC_CHARSET, set);
        FcCharSetDestroy(set);
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return std::nullopt;
    std::optional<FontSource> found;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = FontSource{reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return found;
}

}  // namespace

struct TextEngine::Impl {
    FT_Library ft = nullptr;
    FcConfig* fc = nullptr;
    std::vector<FontSource> sources;  // the sans-serif, the seven-segment, then fallbacks
    std::vector<SizedFace> faces;
    std::unordered_map<char32_t, std::size_t> fallback;  // code point -> source, kNone when none has it
    hb_buffer_t* buffer = nullptr;
    std::unordered_map<std::uint64_t, GlyphBitmap> glyphs;
    std::vector<std::uint8_t> coverage;
    std::vector<CodePoint> points;  // scratch
    std::vector<ShapedGlyph> run;   // scratch
    std::array<float, 256> decode{};
    std::array<std::uint8_t, 4097> encode{};

    Impl() {
        for (int i = 0; i < 256; ++i)
            decode[static_cast<std::size_t>(i)] = srgb_to_linear(static_cast<float>(i) / 255.0f);
        for (int i = 0; i <= 4096; ++i)
            encode[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::lround(srgb_encode(static_cast<float>(i) / 4096.0f) * 255.0f));
    }

    ~Impl() {
        for (auto& f : faces) {
            if (f.hb != nullptr) hb_font_destroy(f.hb);
            if (f.face != nullptr) FT_Done_Face(f.face);
        }
        for (auto& s : sources)
            if (s.probe != nullptr) FT_Done_Face(s.probe);
        if (buffer != nullptr) hb_buffer_destroy(buffer);
        if (fc != nullptr) FcConfigDestroy(fc);
        if (ft != nullptr) FT_Done_FreeType(ft);
    }

    FT_Face open(const FontSource& s) const {
        FT_Face face = nullptr;
        const FT_Error err =
            s.path.empty() ? FT_New_Memory_Face(ft, embedded::seven_segment_font.data(),
                                                static_cast<FT_Long>(embedded::seven_segment_font.size()), 0, &face)
                           : FT_New_Face(ft, s.path.c_str(), s.index, &face);
        return err == 0 ? face : nullptr;
    }

    bool add_source(FontSource s) {
        s.probe = open(s);
        if (s.probe == nullptr) return false;
        sources.push_back(std::move(s));
        return true;
    }

    bool has_char(std::size_t source, char32_t cp) const { return FT_Get_Char_Index(sources[source].probe, cp) != 0; }

    // The face that draws `cp`: the family's own, the sans-serif for the seven-segment face's
    // gaps, else a fallback fontconfig finds; the family's own when nothing has it.
    std::size_t source_for(char32_t cp, std::size_t primary) {
        if (cp < 0x20 || has_char(primary, cp)) return primary;
        if (primary != kSans && has_char(kSans, cp)) return kSans;
        if (auto it = fallback.find(cp); it != fallback.end()) return it->second == kNone ? primary : it->second;
        std::size_t found = kNone;
        for (std::size_t s = 2; s < sources.size() && found == kNone; ++s)
            if (has_char(s, cp)) found = s;
        if (found == kNone && sources.size() < kMaxSources) {
            if (auto m = match_font(fc, "sans-serif", cp)) {
                const bool known = std::any_of(sources.begin(), sources.end(), [&](const FontSource& s) {
                    return s.path == m->path && s.index == m->index;
                });
                if (!known && add_source(std::move(*m)) && has_char(sources.size() - 1, cp)) found = sources.size() - 1;
            }
        }
        if (fallback.size() > 4096) fallback.clear();
        fallback[cp] = found;
        return found == kNone ? primary : found;
    }

    std::size_t sized(std::size_t source, float size) {
        const FT_F26Dot6 s = std::lround(size * 64.0f);
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (faces[i].source == source && faces[i].size == s) return i;
        SizedFace f{source, s, open(sources[source])};
        if (f.face == nullptr) return kNone;
        if (FT_Set_Char_Size(f.face, 0, s, 72, 72) != 0) {
            FT_Done_Face(f.face);
            return kNone;
        }
        f.hb = hb_ft_font_create_referenced(f.face);
        hb_ft_font_set_load_flags(f.hb, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT);
        f.ascent = static_cast<float>(f.face->size->metrics.ascender) / 64.0f;
        f.descent = static_cast<float>(f.face->size->metrics.descender) / 64.0f;
        faces.push_back(f);
        return faces.size() - 1;
    }

    // Shapes one paragraph into `run`, a run of glyphs per face in text order.
    void shape(std::string_view para, std::size_t primary, float size) {
        run.clear();
        decode_utf8(para, points);
        for (std::size_t i = 0; i < points.size();) {
            const std::size_t source = source_for(points[i].cp, primary);
            std::size_t j = i + 1;
            while (j < points.size() && source_for(points[j].cp, primary) == source) ++j;
            const std::size_t face = sized(source, size);
            const std::size_t begin = points[i].offset;
            const std::size_t end = j < points.size() ? points[j].offset : para.size();
            i = j;
            if (face == kNone) continue;
            hb_buffer_clear_contents(buffer);
            hb_buffer_add_utf8(buffer, para.data(), static_cast<int>(para.size()), static_cast<unsigned>(begin),
                               static_cast<int>(end - begin));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(faces[face].hb, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
            for (unsigned k = 0; k < count; ++k)
                run.push_back({info[k].codepoint, static_cast<std::uint32_t>(face),
                               static_cast<float>(pos[k].x_advance) / 64.0f,
                               static_cast<float>(pos[k].x_offset) / 64.0f, static_cast<float>(pos[k].y_offset) / 64.0f,
                               info[k].cluster < para.size() && para[info[k].cluster] == ' '});
        }
    }

    const GlyphBitmap* glyph(std::uint32_t face, std::uint32_t id, int bin) {
        const std::uint64_t key = std::uint64_t{face} << 40 | std::uint64_t(bin) << 32 | id;
        if (auto it = glyphs.find(key); it != glyphs.end()) return &it->second;
        if (coverage.size() > kMaxCoverageBytes) {
            glyphs.clear();
            coverage.clear();
        }
        GlyphBitmap bm{0, 0, 0, 0, coverage.size()};
        FT_Face f = faces[face].face;
        if (FT_Load_Glyph(f, id, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0) {
            if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE && bin != 0)
                FT_Outline_Translate(&f->glyph->outline, bin * 64 / kSubpixelBins, 0);
            if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& b = f->glyph->bitmap;
                const bool gray = b.pixel_mode == FT_PIXEL_MODE_GRAY, mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
                if (gray || mono) {
                    bm.left = f->glyph->bitmap_left;
                    bm.top = f->glyph->bitmap_top;
                    bm.width = static_cast<int>(b.width);
                    bm.height = static_cast<int>(b.rows);
                    for (unsigned y = 0; y < b.rows; ++y) {
                        const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
                        for (unsigned x = 0; x < b.width; ++x)
                            coverage.push_back(gray ? row[x] : ((row[x / 8] >> (7 - x % 8)) & 1) != 0 ? 255 : 0);
                    }
                }
            }
        }
        return &glyphs.emplace(key, bm).first->second;
    }

    std::uint8_t encode_linear(float v) const {
        v = std::clamp(v, 0.0f, 1.0f);
        return encode[static_cast<std::size_t>(v * 4096.0f + 0.5f)];
    }
};

TextEngine::TextEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TextEngine::TextEngine(TextEngine&&) noexcept = default;
TextEngine& TextEngine::operator=(TextEngine&&) noexcept = default;
TextEngine::~TextEngine() = default;

std::expected<TextEngine, std::string> TextEngine::create() {
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->ft) != 0) return std::unexpected("FreeType could not start");
    impl->fc = FcInitLoadConfigAndFonts();
    if (impl->fc == nullptr) return std::unexpected("fontconfig could not load its configuration");
    auto sans = match_font(impl->fc, "sans-serif", std::nullopt);
    if (!sans) return std::unexpected("no sans-serif font is installed");
    const std::string sans_path = sans->path;
    if (!impl->add_source(std::move(*sans))) return std::unexpected("cannot open " + sans_path);
    if (!impl->add_source(FontSource{})) return std::unexpected("cannot open the built-in 7-Segment font");
    impl->buffer = hb_buffer_create();
    if (hb_buffer_allocation_successful(impl->buffer) == 0) return std::unexpected("HarfBuzz could not allocate");
    return TextEngine(std::move(impl));
}

void TextEngine::layout(std::string_view text, const TextStyle& style, float width, float height, ShapedText& out) {
    out.glyphs.clear();
    if (!(width > 0.0f) || !(height > 0.0f) || !(style.size > 0.0f) || !std::isfinite(width + height + style.size))
        return;
    auto& m = *impl_;
    text = core::utf8_first_bytes(text, kMaxTextBytes);
    const float line_height = 1.15f * style.size;
    const double fit = std::floor(static_cast<double>(height) / line_height + 1e-4);
    if (fit < 1.0) return;
    const int max_lines = fit > 1e6 ? 1'000'000 : static_cast<int>(fit);
    const bool wrap = max_lines >= 2;
    const std::size_t primary = style.family == FontFamily::SansSerif ? kSans : kSevenSegment;
    const std::size_t main_face = m.sized(primary, style.size);
    if (main_face == kNone) return;
    const auto& pf = m.faces[main_face];
    const float baseline = (line_height - (pf.ascent - pf.descent)) / 2.0f + pf.ascent;

    // Places run[first, last) as line `line`, without its trailing spaces.
    auto emit = [&](std::size_t first, std::size_t last, int line) {
        while (last > first && m.run[last - 1].space) --last;
        float line_width = 0.0f;
        for (std::size_t k = first; k < last; ++k) line_width += m.run[k].advance;
        float pen = style.align == TextAlign::Right ? width - line_width : 0.0f;
        const float y = static_cast<float>(line) * line_height + baseline;
        for (std::size_t k = first; k < last; ++k) {
            const auto& g = m.run[k];
            if (!g.space) out.glyphs.push_back({g.glyph, g.face, pen + g.x_offset, y - g.y_offset});
            pen += g.advance;
        }
    };

    int line = 0;
    std::size_t start = 0;
    while (line < max_lines) {
        const std::size_t end = text.find('\n', start);
        m.shape(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), primary,
                style.size);
        std::size_t first = 0;
        do {
            std::size_t stop = m.run.size();
            if (wrap) {
                float pen = 0.0f;
                std::size_t after_space = 0;  // a break after a space: index past it, 0 none
                for (std::size_t k = first; k < m.run.size(); ++k) {
                    const auto& g = m.run[k];
                    if (k > first && !g.space && pen + g.advance > width) {
                        stop = after_space > first ? after_space : k;
                        break;
                    }
                    if (g.space) after_space = k + 1;
                    pen += g.advance;
                }
            }
            emit(first, stop, line++);
            first = stop;
            while (first < m.run.size() && m.run[first].space) ++first;
        } while (first < m.run.size() && line < max_lines);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

void TextEngine::draw(const ShapedText& text, float left, float top, float width, float height, TextColour colour,
                      std::span<std::uint8_t> rgba, std::uint32_t frame_width, std::uint32_t frame_height,
                      std::uint32_t first_row) {
    if (text.glyphs.empty() || colour.a == 0 || frame_width == 0) return;
    const std::size_t row_bytes = std::size_t{frame_width} * 4;
    const std::size_t rows = rgba.size() / row_bytes;
    if (rgba.size() % row_bytes != 0 || first_row > frame_height || rows > frame_height - first_row) return;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height)) return;
    auto& m = *impl_;
    const auto clampi = [](double v, double lo, double hi) { return static_cast<long>(std::clamp(v, lo, hi)); };
    const double row0 = first_row, row1 = static_cast<double>(first_row + rows);
    const long cx0 = clampi(std::floor(left), 0.0, frame_width), cy0 = clampi(std::floor(top), row0, row1);
    const long cx1 = clampi(std::ceil(static_cast<double>(left) + width), 0.0, frame_width);
    const long cy1 = clampi(std::ceil(static_cast<double>(top) + height), row0, row1);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    const float sr = m.decode[colour.r], sg = m.decode[colour.g], sb = m.decode[colour.b];
    const float alpha = static_cast<float>(colour.a) / 255.0f;
    for (const auto& g : text.glyphs) {
        const float ax = left + g.x, ay = top + g.y;
        if (!(std::abs(ax) < 1e7f) || !(std::abs(ay) < 1e7f)) continue;  // far off the frame
        const float fx = std::floor(ax);
        const int bin = std::min(kSubpixelBins - 1, static_cast<int>((ax - fx) * kSubpixelBins));
        const GlyphBitmap* bm = m.glyph(g.face, g.glyph, bin);
        if (bm->width == 0 || bm->height == 0) continue;
        const long x0 = static_cast<long>(fx) + bm->left;
        const long y0 = std::lround(ay) - bm->top;
        const long ya = std::max(cy0, y0), yb = std::min(cy1, y0 + bm->height);
        const long xa = std::max(cx0, x0), xb = std::min(cx1, x0 + bm->width);
        for (long y = ya; y < yb; ++y) {
            const std::uint8_t* cov = m.coverage.data() + bm->offset + static_cast<std::size_t>((y - y0) * bm->width);
            std::uint8_t* d = rgba.data() + static_cast<std::size_t>(y - static_cast<long>(first_row)) * row_bytes +
                              static_cast<std::size_t>(xa) * 4;
            for (long x = xa; x < xb; ++x, d += 4) {
                const std::uint8_t c = cov[x - x0];
                if (c == 0) continue;
                const float a = static_cast<float>(c) / 255.0f * alpha;
                const float keep = 1.0f - a;
                d[0] = m.encode_linear(sr * a + m.decode[d[0]] * keep);
                d[1] = m.encode_linear(sg * a + m.decode[d[1]] * keep);
                d[2] = m.encode_linear(sb * a + m.decode[d[2]] * keep);
                d[3] = static_cast<std::uint8_t>(std::lround(std::clamp(a * 255.0f + d[3] * keep, 0.0f, 255.0f)));
            }
        }
    }
}

}  // namespace nv::waveform::ndi
