#include "net/waveform_check.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>

#include "core/log.h"
#include "platform/paths.h"
#include "settings/cache.h"

namespace nv::net {

namespace fs = std::filesystem;

std::optional<fs::path> default_waveform_cache_dir() {
    auto home = platform::user_config_home();
    if (home.empty()) return std::nullopt;
    return home / "NembraViewerPro" / "cache";
}

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::unexpected(std::string(std::strerror(errno)));
    // Sized once from the file: growing by doubling held up to twice a waveform's size.
    const std::streamoff size = in.tellg();
    if (size < 0) return std::unexpected(std::string("read error"));
    in.seekg(0);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(data.data()), size);
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::unexpected(std::string("read error"));
    return data;
}

namespace {

std::optional<async::FileStamp> stamp_of(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    auto modified = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return async::FileStamp{modified, size};
}

std::int32_t le_i32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(d[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(d[at + 3]) << 24);
}

}  // namespace

async::WaveformCheckResult check_deck_waveform_files(std::vector<std::string> deck_texts,
                                                     std::vector<async::DeckWaveformEntry> previous,
                                                     std::uint64_t revision, const std::optional<fs::path>& cache_dir) {
    async::WaveformCheckResult out;
    out.entries.reserve(async::kWaveformDecks);
    for (std::size_t i = 0; i < async::kWaveformDecks; ++i) {
        std::string text = i < deck_texts.size() ? std::move(deck_texts[i]) : std::string();
        const async::DeckWaveformEntry* prev = i < previous.size() ? &previous[i] : nullptr;
        if (text.empty()) {
            out.entries.push_back(async::DeckWaveformEntry{});
            continue;
        }
        const auto md5 = core::md5(text);
        const std::string name = core::to_hex(md5);
        const std::optional<fs::path> path =
            cache_dir ? std::optional<fs::path>(*cache_dir / (name + ".rwf")) : std::nullopt;
        const std::optional<async::FileStamp> stamp = path ? stamp_of(*path) : std::nullopt;
        if (stamp) settings::note_cache_file_used(*path);  // on a deck: trimming keeps it

        if (prev && prev->text == text && prev->stamp == stamp) {
            out.entries.push_back(*prev);
            continue;
        }
        if (!stamp) {
            out.entries.push_back(async::DeckWaveformEntry{std::nullopt, std::move(text), nullptr});
            continue;
        }
        auto data = read_file_bytes(*path);
        if (!data) {
            log::debug(log::kNetworking, "Ambrel: can't read {}: {}", path->string(), data.error());
            out.entries.push_back(async::DeckWaveformEntry{stamp, std::move(text), nullptr});
            continue;
        }
        if (data->size() < 16) {
            log::debug(log::kNetworking, "Ambrel: waveform {} is too short for a header", name);
            out.entries.push_back(async::DeckWaveformEntry{stamp, std::move(text), nullptr});
            continue;
        }
        const std::int32_t rate = le_i32(*data, 8);
        const std::int32_t samples_per_pixel = le_i32(*data, 12);
        if (rate <= 0 || samples_per_pixel <= 0) {
            log::warn(log::kNetworking,
                      "Ambrel: waveform {} has a bad header (rate {}, samples/px {}); not uploading it", name, rate,
                      samples_per_pixel);
            out.entries.push_back(async::DeckWaveformEntry{stamp, std::move(text), nullptr});
            continue;
        }
        const auto sha = core::sha256(std::span<const std::uint8_t>(*data));
        std::shared_ptr<const async::WaveformUpload> upload;
        if (prev && prev->upload && prev->upload->md5 == md5 && prev->upload->sha256 == sha) {
            upload = prev->upload;
        } else {
            auto u = std::make_shared<async::WaveformUpload>();
            u->name = name;
            u->content_id = core::to_hex(std::span<const std::uint8_t>(sha.data(), 8));
            u->md5 = md5;
            u->sha256 = sha;
            u->pixels_per_second = static_cast<double>(rate) / static_cast<double>(samples_per_pixel);
            u->revision = ++revision;
            u->data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*data));
            upload = std::move(u);
        }
        out.entries.push_back(async::DeckWaveformEntry{stamp, std::move(text), std::move(upload)});
    }
    out.revision = revision;
    return out;
}

}  // namespace nv::net
