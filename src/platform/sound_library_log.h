#pragma once
// The sound system's own error printer: ALSA writes "ALSA lib ..." lines to the terminal when it
// probes a machine without a sound card. Routed into our log instead, where they belong.
namespace nv::platform {

// From now on the sound library's messages go to the log at DEBUG. Idempotent.
void route_sound_library_messages_to_log();

}  // namespace nv::platform
