#include "app/shell/window_set.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <QUrl>

namespace nv::shell {
namespace {

const std::array<WindowSpec, kWindowCount> kSpecs{{
    {WindowId::Main, "main/MainWindow.qml", "main", std::nullopt},
    {WindowId::Settings, "settings/SettingsWindow.qml", "settings", QSize(640, 520)},
    {WindowId::Monitor, "monitor/MonitorWindow.qml", "monitor", QSize(1280, 720)},
    {WindowId::Chat, "chat/ChatWindow.qml", "chat", QSize(600, 500)},
    {WindowId::CueList, "cue_list/CueListWindow.qml", "cuelist", QSize(600, 400)},
    {WindowId::Setlist, "setlist/SetlistWindow.qml", "setlist", QSize(600, 400)},
    {WindowId::Cue, "cue_window/CueWindow.qml", "cue", QSize(400, 400)},
    {WindowId::TimecodeOverlay, "timecode_overlay/TimecodeOverlayWindow.qml", "timecode overlay", QSize(700, 200)},
    {WindowId::TimecodeB, "timecode_b/TimecodeBWindow.qml", "timecode B", std::nullopt},
    {WindowId::CueEditor, "cue_editor/CueEditorWindow.qml", "cue editor", QSize(1200, 650)},
    {WindowId::MidiMapping, "midi_mapping/MidiMappingWindow.qml", "midi mapping", std::nullopt},
    {WindowId::ControlPad, "control_pad/ControlPadWindow.qml", "control", QSize(600, 300)},
    {WindowId::ScriptEditor, "script_editor/ScriptEditorWindow.qml", "script editor", QSize(800, 600)},
    {WindowId::Data, "data/DataWindow.qml", "actions", QSize(500, 450)},
    {WindowId::Feedback, "feedback/FeedbackWindow.qml", "feedback", QSize(400, 350)},
    {WindowId::Deck1, "deck_window/DeckWindow.qml", "deck 1", std::nullopt},
    {WindowId::Deck2, "deck_window/DeckWindow.qml", "deck 2", std::nullopt},
    {WindowId::Deck3, "deck_window/DeckWindow.qml", "deck 3", std::nullopt},
    {WindowId::Deck4, "deck_window/DeckWindow.qml", "deck 4", std::nullopt},
    {WindowId::Deck5, "deck_window/DeckWindow.qml", "deck 5", std::nullopt},
    {WindowId::Deck6, "deck_window/DeckWindow.qml", "deck 6", std::nullopt},
}};

}  // namespace

const WindowSpec& window_spec(WindowId id) { return kSpecs[static_cast<std::size_t>(id)]; }

std::expected<std::unique_ptr<WindowSet>, std::string> WindowSet::load(QQmlEngine& engine,
                                                                       const InitialProperties& extra) {
    // The overlay's transparent surface needs an alpha channel. Through the graphics interface
    // one render loop's context serves every window, so all of them get one, before the first
    // is made; the software adaptation gives each window its own surface, so only the overlay.
    const bool software = QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
    if (!software) QQuickWindow::setDefaultAlphaBuffer(true);
    std::unique_ptr<WindowSet> set(new WindowSet());
    for (const auto& spec : kSpecs) {
        const auto i = index(spec.id);
        auto bridge = std::make_unique<controller::AppBridge>();
        QQmlEngine::setObjectOwnership(bridge.get(), QQmlEngine::CppOwnership);
        QVariantMap properties = extra ? extra(spec.id) : QVariantMap{};
        properties.insert(QStringLiteral("bridge"), QVariant::fromValue(bridge.get()));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Nembra/Ui/") + QString::fromUtf8(spec.qml)));
        QObject* object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (!window) {
            delete object;
            const QString why = component.isError() ? component.errorString().trimmed()
                                                    : QStringLiteral("%1 is not a window").arg(spec.qml);
            return std::unexpected("the " + std::string(spec.name) +
                                   " window could not be created: " + why.toStdString());
        }
        QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
        if (software && spec.id == WindowId::TimecodeOverlay) {
            QSurfaceFormat format = window->format();
            format.setAlphaBufferSize(8);
            window->setFormat(format);
        }
        set->bridges_[i] = std::move(bridge);
        set->windows_[i] = window;
    }
    return set;
}

WindowSet::~WindowSet() {
    // Windows before the bridges their bindings read.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) delete it->data();
}

}  // namespace nv::shell
