#pragma once
// The NDI runtime, loaded at run time: libndi.so.6, else libndi.so.5, or the file named by
// NEMBRA_NDI_LIBRARY. Only the five entry points and two records the sender uses are declared
// here, laid out as the runtime's C interface has them. Initialisation is counted process-wide:
// the first lease initialises, the last one destroys.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace nv::waveform::ndi {

struct NdiSendCreate {
    const char* p_ndi_name = nullptr;
    const char* p_groups = nullptr;
    bool clock_video = true;
    bool clock_audio = true;
};

inline constexpr std::int32_t kFrameFormatProgressive = 1;

struct NdiVideoFrame {
    std::int32_t xres = 0;
    std::int32_t yres = 0;
    std::uint32_t fourcc = 0;
    std::int32_t frame_rate_n = 0;
    std::int32_t frame_rate_d = 0;
    float picture_aspect_ratio = 0.0f;
    std::int32_t frame_format_type = kFrameFormatProgressive;
    std::int64_t timecode = 0;
    std::uint8_t* p_data = nullptr;
    std::int32_t line_stride_in_bytes = 0;
    const char* p_metadata = nullptr;
    std::int64_t timestamp = 0;
};

inline constexpr const char* kInitializeFailed = "NDIlib_initialize failed";
inline constexpr const char* kCreateFailed = "Failed to create NDI send instance";
inline constexpr const char* kSourceName = "Nembra";

struct RuntimeApi;

// One user's share of the initialised runtime; the last lease to go calls NDIlib_destroy.
class RuntimeLease {
public:
    RuntimeLease() = default;
    RuntimeLease(RuntimeLease&& o) noexcept;
    RuntimeLease& operator=(RuntimeLease&& o) noexcept;
    RuntimeLease(const RuntimeLease&) = delete;
    RuntimeLease& operator=(const RuntimeLease&) = delete;
    ~RuntimeLease();

    explicit operator bool() const { return api_ != nullptr; }
    const RuntimeApi* api() const { return api_; }

private:
    friend std::expected<RuntimeLease, std::string> acquire_runtime();
    explicit RuntimeLease(const RuntimeApi* api) : api_(api) {}
    const RuntimeApi* api_ = nullptr;
};

// Loads and initialises the runtime, or counts one more user. A missing library or entry point
// is an initialisation failure; the text starts with kInitializeFailed and says why.
std::expected<RuntimeLease, std::string> acquire_runtime();

// The number of live leases (for tests).
int runtime_users();

// An NDI send instance named "Nembra" (no groups, video and audio clocking on); destroyed with
// NDIlib_send_destroy when it goes; drop it before the lease it was made with.
class NdiSender {
public:
    static std::expected<NdiSender, std::string> create(const RuntimeLease& lease);
    NdiSender(NdiSender&& o) noexcept;
    NdiSender& operator=(NdiSender&& o) noexcept;
    NdiSender(const NdiSender&) = delete;
    NdiSender& operator=(const NdiSender&) = delete;
    ~NdiSender();

    void send_video(const NdiVideoFrame& frame);

private:
    NdiSender() = default;
    void reset();
    const RuntimeApi* api_ = nullptr;
    void* instance_ = nullptr;
};

}  // namespace nv::waveform::ndi
