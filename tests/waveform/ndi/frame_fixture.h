#pragma once
// One NDI frame drawn on the CPU for tests: fixture decks loaded from a temporary cache, pixel
// probes, and a PNG of the frame in the build's artefacts folder.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "png_writer.h"
#include "testsupport/temp_dir.h"
#include "waveform/fixtures.h"
#include "waveform/ndi/render.h"
#include "waveform/ndi/sender_thread.h"
#include "yrp_wire/records_cues.h"

namespace nv::waveform::ndi::test {

struct Frame {
    std::unique_ptr<NdiRenderState> r = std::make_unique<NdiRenderState>();
    FrameScratch scratch;
    FullLayout& layout = scratch.layout;
    std::vector<std::uint8_t> rgba;
    nv::test::TempDir cache;

    Frame(std::uint32_t w, std::uint32_t h, std::uint32_t decks, bool full) {
        r->width = w;
        r->height = h;
        r->deck_count = decks;
        r->full_ui = full;
    }
    // 20 s mono tracks at 5 s with a 120 bpm grid, a hot cue at 5.5 s and a cue at 4 s.
    void load_all(std::string hot_name = "Drop the bass and more than twenty-four characters") {
        using namespace waveform::test;
        write_bytes(cache / (kKeyA + ".rwf"), peak_file(mono_track(2000, 100)));
        write_bytes(cache / (kKeyA + ".bg"), beatgrid_file({{120.0f, 0.0f, false, 0}}));
        yrp_wire::YrpCuesPayload cues;
        cues.cues = {{5.5f, std::move(hot_name), true}, {4.0f, "Intro", false}};
        write_bytes(cache / (kKeyA + ".cues"), *yrp_wire::encode_cues_payload(cues));
        for (std::uint64_t d = 0; d < 6; ++d) {
            load_deck_waveform(r->decks, r->deck_zoom, r->window_seconds, d, kKeyA, cache.path());
            r->deck_position[d] = 5.0;
        }
    }
    void render() {
        rgba.assign(std::size_t{r->width} * r->height * 4, 0xEE);
        render_frame(*r, scratch, NdiPixelMode::Rgba, rgba);
    }
    std::array<int, 4> px(float x, float y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * r->width + static_cast<std::size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    void save(const std::string& name) const {
        write_png(std::filesystem::path(NV_ARTEFACTS) / name, rgba, r->width, r->height);
    }
};

}  // namespace nv::waveform::ndi::test
