#include "waveform/video_out/framing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace nv::waveform::video_out {
namespace {

void put_u32(std::byte* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::byte>(v >> (8 * i));
}

std::uint32_t get_u32(const std::byte* in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return v;
}

std::uint64_t bytes_per_pixel(std::uint32_t format) { return format == 1 ? 2 : 4; }

}  // namespace

std::array<std::byte, kFrameHeaderSize> encode_frame_header(const FrameHeader& h) {
    std::array<std::byte, kFrameHeaderSize> out{};
    put_u32(out.data(), h.width);
    put_u32(out.data() + 4, h.height);
    put_u32(out.data() + 8, h.pixel_format);
    const auto bits = std::bit_cast<std::uint64_t>(h.time);
    for (int i = 0; i < 8; ++i) out[16 + i] = static_cast<std::byte>(bits >> (8 * i));
    return out;
}

std::expected<void, std::string> write_framed_message(std::vector<std::byte>& buffer, std::uint8_t tag,
                                                      std::span<const std::byte> first,
                                                      std::span<const std::byte> second) {
    const std::uint64_t length = std::uint64_t{first.size()} + second.size();
    if (length > kMaxPayload) return std::unexpected(std::string("message too big"));
    const std::size_t at = buffer.size();
    buffer.resize(at + 5 + length);
    buffer[at] = static_cast<std::byte>(tag);
    put_u32(buffer.data() + at + 1, static_cast<std::uint32_t>(length));
    if (!first.empty()) std::memcpy(buffer.data() + at + 5, first.data(), first.size());
    if (!second.empty()) std::memcpy(buffer.data() + at + 5 + first.size(), second.data(), second.size());
    return {};
}

std::expected<FrameHeader, std::string> validate_frame(std::span<const std::byte> payload) {
    if (payload.size() < kFrameHeaderSize) return std::unexpected("unknown message tag " + std::to_string(kTagFrame));
    FrameHeader h;
    h.width = get_u32(payload.data());
    h.height = get_u32(payload.data() + 4);
    h.pixel_format = get_u32(payload.data() + 8);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(payload[16 + i]) << (8 * i);
    h.time = std::bit_cast<double>(bits);
    if (h.pixel_format > 2) return std::unexpected(std::string("unknown pixel format"));
    const std::uint64_t pixels = std::uint64_t{h.width} * h.height * bytes_per_pixel(h.pixel_format);
    if (payload.size() - kFrameHeaderSize != pixels)
        return std::unexpected(std::string("frame size doesn't match its header"));
    return h;
}

std::expected<void, std::string> MessageReader::fill(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (begin_ == end_) {
            // A large remainder bypasses the buffer.
            if (out.size() - done >= buffer_.size()) {
                auto n = source_(out.subspan(done));
                if (!n) return std::unexpected(n.error());
                if (*n == 0) return std::unexpected(std::string("end of stream"));
                done += *n;
                continue;
            }
            auto n = source_(buffer_);
            if (!n) return std::unexpected(n.error());
            if (*n == 0) return std::unexpected(std::string("end of stream"));
            begin_ = 0;
            end_ = *n;
        }
        const std::size_t take = std::min(end_ - begin_, out.size() - done);
        std::memcpy(out.data() + done, buffer_.data() + begin_, take);
        begin_ += take;
        done += take;
    }
    return {};
}

std::expected<Message, std::string> MessageReader::next() {
    std::array<std::byte, 5> head{};
    if (auto ok = fill(head); !ok) return std::unexpected(ok.error());
    const std::uint32_t length = get_u32(head.data() + 1);
    if (length > kMaxPayload) return std::unexpected("message of " + std::to_string(length) + " bytes");
    Message m;
    m.tag = static_cast<std::uint8_t>(head[0]);
    // Grown as bytes arrive: a length alone does not make us hold 33 MB.
    constexpr std::size_t kStep = 1 << 20;
    while (m.payload.size() < length) {
        const std::size_t at = m.payload.size();
        m.payload.resize(std::min<std::size_t>(length, at + kStep));
        if (auto ok = fill(std::span(m.payload).subspan(at)); !ok) return std::unexpected(ok.error());
    }
    return m;
}

}  // namespace nv::waveform::video_out
