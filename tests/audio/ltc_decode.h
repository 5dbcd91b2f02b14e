#pragma once
// Test helper: LTC audio → the frames libltc's decoder reads from it.
#include <ltc.h>

#include <cstdint>
#include <span>
#include <vector>

namespace nv::test {

struct DecodedFrame {
    std::uint32_t hours, minutes, seconds, frames;
    bool drop_frame;
    std::int64_t start_sample;
};

class LtcReader {
public:
    LtcReader(double sample_rate, double fps) : decoder_(ltc_decoder_create(static_cast<int>(sample_rate / fps), 64)) {}
    ~LtcReader() { ltc_decoder_free(decoder_); }
    LtcReader(const LtcReader&) = delete;
    LtcReader& operator=(const LtcReader&) = delete;

    void feed(std::span<const float> samples) {
        // In pieces: the decoder's queue holds a limited number of frames between reads.
        constexpr std::size_t kPiece = 1024;
        for (std::size_t i = 0; i < samples.size(); i += kPiece)
            feed_piece(samples.subspan(i, std::min(kPiece, samples.size() - i)));
    }

    std::vector<DecodedFrame> out;

private:
    void feed_piece(std::span<const float> samples) {
        std::vector<float> copy(samples.begin(), samples.end());
        ltc_decoder_write_float(decoder_, copy.data(), copy.size(), pos_);
        pos_ += static_cast<ltc_off_t>(copy.size());
        LTCFrameExt f;
        while (ltc_decoder_read(decoder_, &f)) {
            SMPTETimecode t;
            ltc_frame_to_time(&t, &f.ltc, 0);
            out.push_back({t.hours, t.mins, t.secs, t.frame, f.ltc.dfbit != 0, f.off_start});
        }
    }

    LTCDecoder* decoder_;
    ltc_off_t pos_ = 0;
};

}  // namespace nv::test
