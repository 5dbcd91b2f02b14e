#pragma once
// Every window of the program, made once at start in a fixed order, hidden, each with its own
// AppBridge; afterwards windows are only shown and hidden.
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QVariantMap>
#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/weak_window.h"
#include "controller/app_bridge.h"

class QQmlEngine;

namespace nv::shell {

enum class WindowId : int {
    Main,
    Settings,
    Monitor,
    Chat,
    CueList,
    Setlist,
    Cue,
    TimecodeOverlay,
    TimecodeB,
    CueEditor,
    MidiMapping,
    ControlPad,
    ScriptEditor,
    Data,
    Feedback,
    Deck1,
    Deck2,
    Deck3,
    Deck4,
    Deck5,
    Deck6,
};
inline constexpr int kWindowCount = 21;
inline constexpr int kDeckWindowCount = 6;

inline WindowId deck_window_id(std::size_t index) {
    return static_cast<WindowId>(static_cast<int>(WindowId::Deck1) + static_cast<int>(index));
}

struct WindowSpec {
    WindowId id;
    const char* qml;    // file under the Nembra.Ui module
    // The name in "Error showing {} window: {}".
    const char* name;
    // The size an open from hidden gives; none keeps the user's size.
    std::optional<QSize> open_size;
};

const WindowSpec& window_spec(WindowId id);

class WindowSet {
public:
    // Extra initial properties of a window beside its bridge (the main window's layout flags).
    using InitialProperties = std::function<QVariantMap(WindowId)>;

    // Builds the 21 windows in order; the first that fails ends the load with Qt's error text and
    // the windows already made are released.
    static std::expected<std::unique_ptr<WindowSet>, std::string> load(QQmlEngine& engine,
                                                                       const InitialProperties& extra = {});
    ~WindowSet();
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;

    QQuickWindow* window(WindowId id) const { return windows_[index(id)]; }
    controller::AppBridge* bridge(WindowId id) const { return bridges_[index(id)].get(); }
    Weak<QQuickWindow> weak(WindowId id) const { return Weak<QQuickWindow>(window(id)); }
    Weak<controller::AppBridge> weak_bridge(WindowId id) const { return Weak<controller::AppBridge>(bridge(id)); }

private:
    WindowSet() = default;
    static std::size_t index(WindowId id) { return static_cast<std::size_t>(id); }

    std::array<std::unique_ptr<controller::AppBridge>, kWindowCount> bridges_;
    std::array<QPointer<QQuickWindow>, kWindowCount> windows_{};
};

}  // namespace nv::shell
