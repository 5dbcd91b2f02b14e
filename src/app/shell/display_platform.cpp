#include "app/shell/display_platform.h"

#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace nv::shell {
namespace {

// Qt's messages while the platform opens; shown again when it opened after all.
struct Attempt {
    std::vector<std::pair<std::string, std::string>> said;
    struct Kept {
        QtMsgType type;
        const char* file;
        int line;
        const char* function;
        const char* category;
        QString message;
    };
    std::vector<Kept> kept;
};
Attempt* attempt = nullptr;
QtMessageHandler before_attempt = nullptr;

void attempt_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    attempt->said.emplace_back(context.category ? context.category : "", message.toStdString());
    if (type != QtFatalMsg) {
        attempt->kept.push_back({type, context.file, context.line, context.function, context.category, message});
        return;
    }
    // Qt aborts after a fatal message; nothing has started yet, so the program ends here.
    std::fprintf(stderr, "Error: %s\n", platform_fault_line(platform_fault(attempt->said)).c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

std::mutex watch_mutex;
std::function<void(const std::string&)> loss_function;
std::function<void(const std::string&)> drawing_function;
QtMessageHandler before_watch = nullptr;
bool watching = false;

// Each is called once, outside the lock: a function may itself make Qt speak.
void call_once(std::function<void(const std::string&)>& slot, const QString& message) {
    std::function<void(const std::string&)> function;
    {
        std::lock_guard lock(watch_mutex);
        function = std::exchange(slot, {});
    }
    if (function) function(message.toStdString());
}

void watch_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && is_display_loss(message)) call_once(loss_function, message);
    if (type == QtWarningMsg && is_drawing_failure(message)) call_once(drawing_function, message);
    if (before_watch)
        before_watch(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

}  // namespace

PlatformFault platform_fault(const std::vector<std::pair<std::string, std::string>>& said) {
    static const QRegularExpression named(QStringLiteral("platform plugin \"([^\"]*)\""));
    PlatformFault fault;
    std::string plugin_line;
    for (const auto& [category, text] : said) {
        const auto match = named.match(QString::fromStdString(text));
        if (match.hasMatch() && fault.platform.empty()) fault.platform = match.captured(1).toStdString();
        if (category == "qt.qpa.plugin") {
            if (plugin_line.empty()) plugin_line = first_line(text);
        } else if (fault.cause.empty() && category.starts_with("qt.qpa") && !text.empty()) {
            fault.cause = first_line(text);
        }
    }
    if (fault.platform.empty()) {
        const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
        fault.platform = asked.isEmpty() ? "xcb" : asked.toStdString();
    }
    if (fault.cause == "could not connect to display" && qgetenv("DISPLAY").isEmpty())
        fault.cause += ": DISPLAY is not set";
    if (fault.cause.empty() && plugin_line.find("Could not find") != std::string::npos)
        fault.cause = "no such platform plugin is installed";
    if (fault.cause.empty())
        fault.cause = !plugin_line.empty() ? plugin_line : said.empty() ? "" : first_line(said.back().second);
    if (fault.cause.empty()) fault.cause = "Qt gave no reason";
    return fault;
}

std::string platform_fault_line(const PlatformFault& fault) {
    return "cannot open the display through the \"" + fault.platform + "\" platform: " + fault.cause;
}

std::unique_ptr<QGuiApplication> open_display_platform(int& argc, char** argv) {
    Attempt here;
    attempt = &here;
    before_attempt = qInstallMessageHandler(attempt_handler);
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(before_attempt);
    attempt = nullptr;
    for (const auto& k : here.kept)
        qt_message_output(k.type, QMessageLogContext(k.file, k.line, k.function, k.category), k.message);
    return app;
}

bool is_display_loss(const QString& message) {
    return message.startsWith(QLatin1String("The X11 connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection broke"));
}

bool is_drawing_failure(const QString& message) {
    return message.startsWith(QLatin1String("Failed to compile shader")) ||
           message.startsWith(QLatin1String("Failed to link shader program"));
}

namespace {
void watch(std::function<void(const std::string&)>& slot, std::function<void(const std::string&)> function) {
    {
        std::lock_guard lock(watch_mutex);
        slot = std::move(function);
    }
    // Installed once, from the UI thread, and kept: the handler before it gets every other message.
    if (!watching) {
        before_watch = qInstallMessageHandler(watch_handler);
        watching = true;
    }
}
}  // namespace

void on_drawing_failure(std::function<void(const std::string& message)> on_failure) {
    watch(drawing_function, std::move(on_failure));
}

void on_display_loss(std::function<void(const std::string& message)> on_loss) {
    watch(loss_function, std::move(on_loss));
}

}  // namespace nv::shell
