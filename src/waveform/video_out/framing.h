#pragma once
// The framing of the helper's standard streams: a tag byte, a 32-bit little-endian length and
// the payload; JSON control messages (tag 1) and video frames (tag 2, a 24-byte header and the
// pixels).
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace nv::waveform::video_out {

inline constexpr std::uint32_t kMaxPayload = 33'178'624;  // 3840 x 2160 x 4 + 1024
inline constexpr std::uint8_t kTagJson = 1;
inline constexpr std::uint8_t kTagFrame = 2;
inline constexpr std::size_t kFrameHeaderSize = 24;

enum class PixelFormat : std::uint32_t { Rgba = 0, Uyvy = 1, Bgra = 2 };

struct FrameHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pixel_format = 0;
    double time = 0;  // seconds
};

std::array<std::byte, kFrameHeaderSize> encode_frame_header(const FrameHeader& header);

// Appends one framed message whose payload is `first` followed by `second`. Refuses ("message too
// big") a payload above kMaxPayload and then appends nothing.
std::expected<void, std::string> write_framed_message(std::vector<std::byte>& buffer, std::uint8_t tag,
                                                      std::span<const std::byte> first,
                                                      std::span<const std::byte> second = {});

// Checks a tag-2 payload: at least a header, a known pixel format, exactly the pixels it names.
std::expected<FrameHeader, std::string> validate_frame(std::span<const std::byte> payload);

struct Message {
    std::uint8_t tag = 0;
    std::vector<std::byte> payload;
};

// Reads framed messages from a byte source through an 8 KiB buffer. The source fills the span
// it is given and returns the count, 0 at the end of the stream, or an error text.
class MessageReader {
public:
    using Source = std::function<std::expected<std::size_t, std::string>(std::span<std::byte>)>;
    explicit MessageReader(Source source) : source_(std::move(source)) {}

    // The next message; an error at the end of the stream ("end of stream"), on a read error or
    // on a length above the limit ("message of N bytes").
    std::expected<Message, std::string> next();

private:
    std::expected<void, std::string> fill(std::span<std::byte> out);

    Source source_;
    std::array<std::byte, 8192> buffer_{};
    std::size_t begin_ = 0, end_ = 0;
};

}  // namespace nv::waveform::video_out
