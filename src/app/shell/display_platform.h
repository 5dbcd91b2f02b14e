#pragma once
// The display platform: opened before anything else starts, so a display that cannot be reached
// ends the program with one line and no file touched; and a display lost while the program runs
// ends it through the exit saves instead of Qt's bare exit.
#include <QGuiApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nv::shell {

// What Qt said while it could not start its platform, and the line we tell instead.
struct PlatformFault {
    std::string platform;
    std::string cause;
};
// `said`: Qt's messages during the attempt, as (category, text), the fatal one last.
PlatformFault platform_fault(const std::vector<std::pair<std::string, std::string>>& said);
std::string platform_fault_line(const PlatformFault& fault);

// The application, or, where the platform cannot start, the line on stderr and exit status 1.
std::unique_ptr<QGuiApplication> open_display_platform(int& argc, char** argv);

// Is this Qt message the platform saying the display connection broke?
bool is_display_loss(const QString& message);

// Is this Qt message the graphics interface saying it cannot draw (a shader its OpenGL refuses)?
bool is_drawing_failure(const QString& message);

// From here on, the first message that Qt Quick's graphics interface cannot draw calls `on_failure`
// with that message (on the thread that draws); an empty function stops it.
void on_drawing_failure(std::function<void(const std::string& message)> on_failure);

// From here on, a broken display connection calls `on_loss` (on the UI thread, inside Qt's
// message); it must end the process itself. An empty function puts Qt's own ending back.
void on_display_loss(std::function<void(const std::string& message)> on_loss);

}  // namespace nv::shell
