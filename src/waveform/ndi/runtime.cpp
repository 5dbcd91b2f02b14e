#include "waveform/ndi/runtime.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dynamic_library.h"

namespace nv::waveform::ndi {

struct RuntimeApi {
    platform::DynamicLibrary library;
    bool (*initialize)() = nullptr;
    void (*destroy)() = nullptr;
    void* (*send_create)(const NdiSendCreate*) = nullptr;
    void (*send_destroy)(void*) = nullptr;
    void (*send_send_video_v2)(void*, const NdiVideoFrame*) = nullptr;
};

namespace {

struct Registry {
    std::mutex mutex;
    int users = 0;
    std::unique_ptr<RuntimeApi> api;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: no work in static destructors
    return *r;
}

std::expected<std::unique_ptr<RuntimeApi>, std::string> load_api() {
    std::vector<std::string> names;
    if (const char* env = std::getenv("NEMBRA_NDI_LIBRARY"); env && *env) {
        names.emplace_back(env);
    } else {
        names = {"libndi.so.6", "libndi.so.5"};
    }
    std::string why;
    for (const auto& name : names) {
        auto lib = platform::DynamicLibrary::open(name);
        if (!lib) {
            if (!why.empty()) why += "; ";
            why += lib.error();
            continue;
        }
        auto api = std::make_unique<RuntimeApi>();
        api->initialize = lib->function<bool (*)()>("NDIlib_initialize");
        api->destroy = lib->function<void (*)()>("NDIlib_destroy");
        api->send_create = lib->function<void* (*)(const NdiSendCreate*)>("NDIlib_send_create");
        api->send_destroy = lib->function<void (*)(void*)>("NDIlib_send_destroy");
        api->send_send_video_v2 = lib->function<void (*)(void*, const NdiVideoFrame*)>("NDIlib_send_send_video_v2");
        if (!api->initialize || !api->destroy || !api->send_create || !api->send_destroy || !api->send_send_video_v2)
            return std::unexpected(name + " lacks an NDI entry point");
        api->library = std::move(*lib);
        return api;
    }
    return std::unexpected(why);
}

void release(const RuntimeApi* api) {
    if (!api) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (--r.users == 0 && r.api) {
        r.api->destroy();
        r.api.reset();
    }
}

}  // namespace

std::expected<RuntimeLease, std::string> acquire_runtime() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.users == 0) {
        auto api = load_api();
        if (!api) return std::unexpected(std::string(kInitializeFailed) + " (" + api.error() + ")");
        if (!(*api)->initialize()) return std::unexpected(std::string(kInitializeFailed));
        r.api = std::move(*api);
    }
    ++r.users;
    return RuntimeLease(r.api.get());
}

int runtime_users() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.users;
}

RuntimeLease::RuntimeLease(RuntimeLease&& o) noexcept : api_(std::exchange(o.api_, nullptr)) {}

RuntimeLease& RuntimeLease::operator=(RuntimeLease&& o) noexcept {
    if (this != &o) {
        release(api_);
        api_ = std::exchange(o.api_, nullptr);
    }
    return *this;
}

RuntimeLease::~RuntimeLease() { release(api_); }

std::expected<NdiSender, std::string> NdiSender::create(const RuntimeLease& lease) {
    if (!lease) return std::unexpected(std::string(kCreateFailed));
    NdiSendCreate settings;
    settings.p_ndi_name = kSourceName;
    settings.p_groups = nullptr;
    settings.clock_video = true;
    settings.clock_audio = true;
    void* instance = lease.api()->send_create(&settings);
    if (!instance) return std::unexpected(std::string(kCreateFailed));
    NdiSender sender;
    sender.api_ = lease.api();
    sender.instance_ = instance;
    return sender;
}

NdiSender::NdiSender(NdiSender&& o) noexcept
    : api_(std::exchange(o.api_, nullptr)), instance_(std::exchange(o.instance_, nullptr)) {}

NdiSender& NdiSender::operator=(NdiSender&& o) noexcept {
    if (this != &o) {
        reset();
        api_ = std::exchange(o.api_, nullptr);
        instance_ = std::exchange(o.instance_, nullptr);
    }
    return *this;
}

NdiSender::~NdiSender() { reset(); }

void NdiSender::reset() {
    if (instance_ && api_) api_->send_destroy(instance_);
    instance_ = nullptr;
    api_ = nullptr;
}

void NdiSender::send_video(const NdiVideoFrame& frame) {
    if (instance_) api_->send_send_video_v2(instance_, &frame);
}

}  // namespace nv::waveform::ndi
