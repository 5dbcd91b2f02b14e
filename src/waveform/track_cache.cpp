#include "waveform/track_cache.h"

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>

#include "platform/files.h"

namespace nv::waveform {
namespace {

using Identity = std::tuple<std::string, std::uintmax_t, std::filesystem::file_time_type>;

struct Cache {
    std::mutex mutex;
    std::map<Identity, std::weak_ptr<const PeakTrack>> tracks;
};

Cache& cache() {
    static Cache c;
    return c;
}

std::optional<Identity> file_identity(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return Identity{file.string(), size, time};
}

}  // namespace

std::expected<std::shared_ptr<const PeakTrack>, LoadError> load_shared_track(const std::filesystem::path& file) {
    const auto id = file_identity(file);
    auto& c = cache();
    if (id) {
        std::lock_guard lock(c.mutex);
        if (auto it = c.tracks.find(*id); it != c.tracks.end()) {
            if (auto shared = it->second.lock()) return shared;
            c.tracks.erase(it);
        }
    }
    auto bytes = platform::read_file(file, kMaxPeakFileBytes);
    if (!bytes) {
        const auto kind = bytes.error().missing     ? ErrorKind::NotFound
                          : bytes.error().too_large ? ErrorKind::InvalidData
                                                    : ErrorKind::Io;
        return std::unexpected(LoadError{kind, bytes.error().text});
    }
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    auto data = parse_peak_file(view);
    if (!data) return std::unexpected(data.error());
    const std::size_t size = bytes->size();
    bytes->clear();
    bytes->shrink_to_fit();
    auto track = std::make_shared<const PeakTrack>(build_track(std::move(*data), size));
    if (id) {
        std::lock_guard lock(c.mutex);
        // Forget tracks nobody holds any more.
        std::erase_if(c.tracks, [](const auto& e) { return e.second.expired(); });
        c.tracks[*id] = track;
    }
    return track;
}

}  // namespace nv::waveform
