#include "app/shell/windows/settings_window.h"

#include <QStringList>
#include <QVariantList>
#include <mutex>

#include "app/settings_form_load.h"
#include "app/settings_page_actions.h"
#include "app/shell/service_fault_view.h"
#include "app/shell/settings_form_variant.h"
#include "app/shell/signal_hook.h"
#include "app/shell/windows/wiring_ports.h"
#include "app/video_page_link.h"
#include "audio/audio_manager.h"
#include "core/log.h"
#include "midi/midi_worker.h"
#include "platform/interfaces.h"
#include "waveform/video_out/page.h"

namespace nv::shell {
namespace {

namespace vo = waveform::video_out;

QStringList to_qt(const std::vector<std::string>& list) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const auto& s : list) out.append(QString::fromStdString(s));
    return out;
}

std::vector<std::string> from_qt(const QVariant& value) {
    std::vector<std::string> out;
    for (const auto& s : value.toStringList()) out.push_back(s.toStdString());
    return out;
}

// The lists the window shows now, for positions worked out again after Apply.
app::SettingsLists shown_lists(QQuickWindow* w) {
    app::SettingsLists l;
    l.interface_addresses = from_qt(w->property("interface_addresses"));
    l.interface_labels = from_qt(w->property("interface_labels"));
    l.audio_devices = from_qt(w->property("audio_devices"));
    l.sample_rates = from_qt(w->property("sample_rates"));
    l.buffer_sizes = from_qt(w->property("buffer_sizes"));
    l.midi_devices = from_qt(w->property("midi_devices"));
    l.audio_channel_count = w->property("audio_channel_count").toInt();
    return l;
}

// Sets the form as the program's load: the shell takes it as the new baseline, not as an edit.
void load_form(QQuickWindow* w, const app::SettingsForm& form) {
    w->setProperty("form", form_to_variant(form));
    w->setProperty("form_loaded", false);
}

// The Video page as the video-out service sees it: the window's form in, the section's six
// values out. UI thread only, like the window.
class WindowVideoPage final : public vo::VideoPage {
public:
    explicit WindowVideoPage(QQuickWindow* window) : window_(window) {}

    vo::VideoPageForm form() const override {
        const auto f = settings_window_form(window_.get()).value_or(app::SettingsForm{});
        return {f.video_out_enabled, f.video_out_backend, f.video_out_device, f.video_out_mode, f.monitor_resolution};
    }
    void show(const vo::VideoPageView& view) override {
        QQuickWindow* w = window_.get();
        if (!w) return;
        w->setProperty("video_out_devices", to_qt(view.video_out_device_names));
        w->setProperty("video_out_device_index", view.video_out_device_index);
        w->setProperty("video_out_modes", to_qt(view.video_out_mode_names));
        w->setProperty("video_out_mode_index", view.video_out_mode_index);
        w->setProperty("video_out_device_flag", view.video_out_keying_available);
        w->setProperty("video_out_status", QString::fromStdString(view.video_out_status));
    }

private:
    Weak<QQuickWindow> window_;
};

std::optional<audio::DeviceRecord> device_record(audio::AudioHost* host, const std::string& name) {
    if (!host) return std::nullopt;
    if (!name.empty()) return audio::find_output_device(*host, name);
    // No device named: the output opens the default one, so its rates and channels are shown.
    const auto device = host->default_output();
    if (!device) return std::nullopt;
    return audio::find_output_device(*host, device->display_name());
}

}  // namespace

std::optional<app::SettingsForm> settings_window_form(QQuickWindow* window) {
    if (!window) return std::nullopt;
    return form_from_variant(window->property("form"));
}

std::function<void()> settings_window_loader(WindowSet& set, std::shared_ptr<const SettingsWindowSources> sources) {
    const Weak<QQuickWindow> weak = set.weak(WindowId::Settings);
    return [weak, sources] {
        QQuickWindow* w = weak.get();
        if (!w || !sources->links.settings) return;
        const auto& links = sources->links;
        app::SettingsLists lists;
        if (sources->interfaces) {
            app::set_interface_lists(lists, sources->interfaces());
        } else if (auto found = platform::list_ipv4_interfaces()) {
            app::set_interface_lists(lists, *found);
        } else {
            log::error(log::kApp, "Failed to list network interfaces: {}", found.error());
        }
        // The devices are enumerated after the lock is let go: a slow audio or MIDI system must
        // not hold up the threads that read the settings.
        settings::Settings in_force;
        {
            std::lock_guard lock(links.settings->mutex);
            in_force = links.settings->value;
        }
        if (links.audio_host) lists.audio_devices = audio::list_audio_hosts(*links.audio_host);
        app::set_device_lists(lists,
                              device_record(links.audio_host.get(), in_force.audio_settings.device_name.value_or("")));
        if (links.midi_host) lists.midi_devices = midi::list_midi_devices(*links.midi_host);
        const auto form = app::form_from_settings(in_force, lists);

        w->setProperty("form", form_to_variant(form));
        if (links.network_shared) w->setProperty("room_code", QString::fromStdString(links.network_shared->room_code()));
        w->setProperty("interface_addresses", to_qt(lists.interface_addresses));
        w->setProperty("interface_labels", to_qt(lists.interface_labels));
        if (links.video_out) {
            WindowVideoPage page(w);
            vo::video_out_status_text(page, *links.video_out);
        }
        if (links.video_out_command) (void)links.video_out_command(vo::command::ListDevices{});
        w->setProperty("audio_devices", to_qt(lists.audio_devices));
        w->setProperty("sample_rates", to_qt(lists.sample_rates));
        w->setProperty("buffer_sizes", to_qt(lists.buffer_sizes));
        w->setProperty("midi_devices", to_qt(lists.midi_devices));
        w->setProperty("audio_channel_count", lists.audio_channel_count);
        w->setProperty("form_loaded", false);
    };
}

void wire_settings_window(WindowSet& set, std::shared_ptr<app::SettingsWindowContext> context,
                          std::shared_ptr<const SettingsWindowSources> sources) {
    using controller::AppBridge;
    QQuickWindow* window = set.window(WindowId::Settings);
    AppBridge* bridge = set.bridge(WindowId::Settings);
    const Weak<QQuickWindow> weak = set.weak(WindowId::Settings);
    const auto& links = sources->links;

    bridge->set_handler(&AppBridge::apply_settings, [context, weak] {
        QQuickWindow* w = weak.get();
        app::on_apply_settings(*context, settings_window_form(w));
        if (!w) return;
        // The form shows what now runs: a text Apply could not take shows the value used instead.
        settings::Settings applied;
        {
            std::lock_guard lock(context->settings->mutex);
            applied = context->settings->value;
        }
        load_form(w, app::form_from_settings(applied, shown_lists(w)));
    });
    on_close_request(window, [context, weak] { app::on_settings_close(*context, settings_window_form(weak.get())); });

    if (sources->open_url)
        bridge->set_handler(&AppBridge::open_url,
                            [open = sources->open_url](const QString& url) { open(url.toStdString()); });

    watch_service_faults(window, links.network_shared);
    window->setProperty("viewer_domain", QString::fromStdString(sources->viewer_domain));
    window->setProperty("version", QString::fromUtf8(app::kProgramVersion.data(),
                                                     static_cast<qsizetype>(app::kProgramVersion.size())));
    if (links.update_client) {
        links.update_client->set_result_handler([weak](const app::UpdateCheckResult& result) {
            (void)app::post_to_ui_loop([weak, text = app::update_status_text(result)] {
                if (QQuickWindow* w = weak.get()) w->setProperty("update_status", QString::fromStdString(text));
            });
        });
        bridge->set_handler(&AppBridge::check_for_updates,
                            [client = links.update_client] { client->check_update_with_ui(); });
    }

    bridge->set_handler(&AppBridge::regenerate_code, [sources, weak] {
        const auto& l = sources->links;
        app::RoomCodePorts ports;
        if (sources->room_code) ports.make_code = [make = sources->room_code] { return make(true); };
        if (l.network_shared) {
            ports.store_code = [shared = l.network_shared](const std::string& code) { shared->set_room_code(code); };
            ports.relay_running = [shared = l.network_shared] { return shared->relay_client_running.load(); };
        }
        if (l.network) ports.send = [tx = *l.network](msg::NetworkCommand c) mutable { (void)tx.send(std::move(c)); };
        const auto code = app::regenerate_room_code(ports);
        if (QQuickWindow* w = weak.get()) w->setProperty("room_code", QString::fromStdString(code));
    });

    on_signal(window, "audio_device_selected", [host = links.audio_host, weak](const QVariantList& a) {
        const std::string name = text(a.value(0)).toStdString();
        log::debug(log::kApp, "Audio device changed to {}", log::escape_control(name));
        QQuickWindow* w = weak.get();
        if (!w || !host) return;
        const auto record = audio::find_output_device(*host, name);
        if (!record) return;
        app::SettingsLists lists;
        app::set_device_lists(lists, record);
        w->setProperty("sample_rates", to_qt(lists.sample_rates));
        w->setProperty("audio_channel_count", lists.audio_channel_count);
    });

    if (links.video_out) {
        auto page = std::make_shared<WindowVideoPage>(window);
        // The service's changes now show in the window rather than in the stand-in page.
        app::link_video_page(links.video_out, page);
        const auto shared = links.video_out;
        const auto video_edit = [page, shared, weak](auto edit) {
            return [page, shared, weak, edit](const QVariantList& a) {
                QQuickWindow* w = weak.get();
                if (!w) return;
                if (auto form = settings_window_form(w)) {
                    if (auto changed = edit(std::move(*form), shared->snapshot(), a))
                        w->setProperty("form", form_to_variant(*changed));
                }
                vo::video_out_status_text(*page, *shared);
            };
        };
        on_signal(window, "video_out_device_selected",
                  video_edit([](app::SettingsForm f, const std::vector<vo::Device>& d, const QVariantList& a) {
                      return app::video_out_device_chosen(std::move(f), d, integer(a.value(0)));
                  }));
        on_signal(window, "video_out_mode_selected",
                  video_edit([](app::SettingsForm f, const std::vector<vo::Device>& d, const QVariantList& a) {
                      return app::video_out_mode_chosen(std::move(f), d, integer(a.value(0)));
                  }));
        on_signal(window, "video_out_resolution_changed",
                  video_edit([](app::SettingsForm f, const std::vector<vo::Device>& d, const QVariantList&) {
                      return app::video_out_mode_recheck(std::move(f), d);
                  }));
    }
    if (links.video_out_command)
        on_signal(window, "refresh_video_devices", [send = links.video_out_command](const QVariantList&) {
            (void)send(vo::command::ListDevices{});
        });
}

}  // namespace nv::shell
