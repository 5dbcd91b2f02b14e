#include "app/shell/settings_form_variant.h"

#include <QJSValue>
#include <QVariantList>

namespace nv::shell {
namespace {

using F = app::SettingsForm;

template <typename T>
struct Field {
    const char* name;
    T F::*member;
};

constexpr Field<std::string> kTexts[] = {
    {"ip", &F::ip},
    {"artnet_bind_address", &F::artnet_bind_address},
    {"artnet_listen_address", &F::artnet_listen_address},
    {"sacn_listen_address", &F::sacn_listen_address},
    {"tcnet_bind_address", &F::tcnet_bind_address},
    {"osc_sender_ip", &F::osc_sender_ip},
    {"osc_receiver_ip", &F::osc_receiver_ip},
    {"video_out_backend", &F::video_out_backend},
    {"video_out_device", &F::video_out_device},
    {"video_out_mode", &F::video_out_mode},
    {"ma3_cmd_string", &F::ma3_cmd_string},
    {"ma3_sender_address", &F::ma3_sender_address},
    {"ma3_base_address", &F::ma3_base_address},
    {"device_name", &F::device_name},
    {"encryption_key", &F::encryption_key},
    {"midi_output_device", &F::midi_output_device},
    {"midi_input_device", &F::midi_input_device},
    {"port", &F::port},
    {"osc_sender_port", &F::osc_sender_port},
    {"osc_receiver_port", &F::osc_receiver_port},
    {"ma3_sender_port", &F::ma3_sender_port},
    {"webserver_port", &F::webserver_port},
    {"artnet_control_subnet", &F::artnet_control_subnet},
    {"artnet_control_universe", &F::artnet_control_universe},
    {"artnet_control_channel", &F::artnet_control_channel},
    {"sacn_channel", &F::sacn_channel},
    {"sacn_universe", &F::sacn_universe},
    {"sample_rate", &F::sample_rate},
    {"buffer_size", &F::buffer_size},
    {"ndi_frame_rate", &F::ndi_frame_rate},
    {"ndi_window_seconds", &F::ndi_window_seconds},
};
constexpr Field<std::int32_t> kInts[] = {
    {"ip_index", &F::ip_index},
    {"osc_receiver_ip_index", &F::osc_receiver_ip_index},
    {"artnet_bind_address_index", &F::artnet_bind_address_index},
    {"artnet_listen_address_index", &F::artnet_listen_address_index},
    {"sacn_listen_address_index", &F::sacn_listen_address_index},
    {"tcnet_bind_address_index", &F::tcnet_bind_address_index},
    {"device_name_index", &F::device_name_index},
    {"sample_rate_index", &F::sample_rate_index},
    {"buffer_size_index", &F::buffer_size_index},
    {"midi_output_device_index", &F::midi_output_device_index},
    {"midi_input_device_index", &F::midi_input_device_index},
    {"multicast_mode", &F::multicast_mode},
    {"monitor_resolution", &F::monitor_resolution},
    {"webviewer_mode", &F::webviewer_mode},
    {"ambrel_mode", &F::ambrel_mode},
    {"ambrel_role", &F::ambrel_role},
    {"mcp_mode", &F::mcp_mode},
    {"fader_control_mode", &F::fader_control_mode},
    {"deck_count", &F::deck_count},
    {"waveform_shader", &F::waveform_shader},
    {"tcnet_routing", &F::tcnet_routing},
    {"ltc_channel_mask", &F::ltc_channel_mask},
    {"ltc_b_channel_mask", &F::ltc_b_channel_mask},
    {"metro_channel_mask", &F::metro_channel_mask},
};
constexpr Field<float> kFloats[] = {
    {"timecode_gain", &F::timecode_gain},
    {"metronome_gain", &F::metronome_gain},
    {"metronome_offset_ms", &F::metronome_offset_ms},
    {"fuzzy_threshold", &F::fuzzy_threshold},
    {"global_timecode_offset", &F::global_timecode_offset},
    {"hsv_h", &F::hsv_h},
    {"hsv_s", &F::hsv_s},
    {"hsv_v", &F::hsv_v},
};
constexpr Field<bool> kFlags[] = {
    {"ltc_enabled", &F::ltc_enabled},
    {"artnet_enabled", &F::artnet_enabled},
    {"artnet_control_enabled", &F::artnet_control_enabled},
    {"sacn_control_enabled", &F::sacn_control_enabled},
    {"tcnet_enabled", &F::tcnet_enabled},
    {"osc_enabled", &F::osc_enabled},
    {"midi_enabled", &F::midi_enabled},
    {"midi_clock_enabled", &F::midi_clock_enabled},
    {"midi_timecode_enabled", &F::midi_timecode_enabled},
    {"ableton_link_enabled", &F::ableton_link_enabled},
    {"scripting_enabled", &F::scripting_enabled},
    {"ndi_enabled", &F::ndi_enabled},
    {"ndi_full_ui", &F::ndi_full_ui},
    {"video_out_enabled", &F::video_out_enabled},
    {"video_out_timecode", &F::video_out_timecode},
    {"video_out_key", &F::video_out_key},
    {"video_out_captions", &F::video_out_captions},
    {"webserver_enabled", &F::webserver_enabled},
    {"ambrel_enabled", &F::ambrel_enabled},
    {"glow", &F::glow},
    {"waveform_cues", &F::waveform_cues},
    {"deck_cue_lists", &F::deck_cue_lists},
    {"float_on_top", &F::float_on_top},
    {"restore_window_layout", &F::restore_window_layout},
    {"metronome_enabled", &F::metronome_enabled},
    {"ma3_enabled", &F::ma3_enabled},
    {"track_logging_enabled", &F::track_logging_enabled},
    {"always_request_waveforms", &F::always_request_waveforms},
    {"two_decks_mode", &F::two_decks_mode},
    {"fuzzy_matching", &F::fuzzy_matching},
};

QVariantMap as_map(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QJSValue>()) return value.value<QJSValue>().toVariant().toMap();
    return value.toMap();
}

}  // namespace

QVariantMap form_to_variant(const app::SettingsForm& form) {
    QVariantMap m;
    for (const auto& f : kTexts) m.insert(QString::fromLatin1(f.name), QString::fromStdString(form.*f.member));
    for (const auto& f : kInts) m.insert(QString::fromLatin1(f.name), form.*f.member);
    for (const auto& f : kFloats) m.insert(QString::fromLatin1(f.name), static_cast<double>(form.*f.member));
    for (const auto& f : kFlags) m.insert(QString::fromLatin1(f.name), form.*f.member);
    m.insert(QStringLiteral("fps"), static_cast<int>(form.fps));
    QVariantList routing;
    for (auto r : form.routing) routing.append(r);
    m.insert(QStringLiteral("routing"), routing);
    return m;
}

app::SettingsForm form_from_variant(const QVariant& value) {
    const QVariantMap m = as_map(value);
    app::SettingsForm form;
    const auto take = [&](const char* name) -> std::optional<QVariant> {
        const auto it = m.find(QString::fromLatin1(name));
        if (it == m.end()) return std::nullopt;
        return *it;
    };
    bool ok = false;
    for (const auto& f : kTexts)
        if (auto v = take(f.name); v && v->canConvert<QString>()) form.*f.member = v->toString().toStdString();
    for (const auto& f : kInts)
        if (auto v = take(f.name)) {
            const int i = v->toInt(&ok);
            if (ok) form.*f.member = i;
        }
    for (const auto& f : kFloats)
        if (auto v = take(f.name)) {
            const double d = v->toDouble(&ok);
            if (ok) form.*f.member = static_cast<float>(d);
        }
    for (const auto& f : kFlags)
        if (auto v = take(f.name); v && v->metaType() == QMetaType::fromType<bool>()) form.*f.member = v->toBool();
    if (auto v = take("fps")) {
        const int i = v->toInt(&ok);
        if (ok && i >= 0 && i <= static_cast<int>(settings::FrameRate::FrameRate30))
            form.fps = static_cast<settings::FrameRate>(i);
    }
    if (auto v = take("routing"); v && v->metaType() == QMetaType::fromType<QVariantList>()) {
        form.routing.clear();
        for (const auto& r : v->toList()) form.routing.push_back(r.toInt());
    }
    return form;
}

}  // namespace nv::shell
