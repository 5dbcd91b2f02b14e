#include "app/shell/render_choice.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#if QT_CONFIG(vulkan)
#include <QVulkanInstance>
#endif
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "core/log.h"

namespace nv::shell {
namespace {

// A machine without graphics hardware takes the software road by itself: there a software
// rasteriser fills every pixel of every frame, while the adaptation repaints only what changed.
constexpr bool kRoadByRenderer = true;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view road_name(RenderRoad road) {
    return road == RenderRoad::Software ? "Qt Quick software adaptation" : "graphics interface (RHI)";
}

// A road taken other than asked, or asked wrongly: the log and the terminal both say it.
template <typename... Args>
void road_warning(fmt::format_string<Args...> format, Args&&... args) {
    const std::string text = fmt::format(format, std::forward<Args>(args)...);
    log::warn(log::kApp, "{}", text);
    std::fprintf(stderr, "Warning: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
    // Mesa's llvmpipe, softpipe and swrast (also behind zink, "zink (llvmpipe ...)"), Google's
    // SwiftShader, Mesa's OSMesa, and Windows' WARP and OpenGL 1.1 fallbacks.
    static constexpr std::array<std::string_view, 8> kSoftware{"llvmpipe",
                                                               "softpipe",
                                                               "swrast",
                                                               "swiftshader",
                                                               "software rasterizer",
                                                               "mesa offscreen",
                                                               "microsoft basic render",
                                                               "gdi generic"};
    const std::string name = lower(trimmed(renderer));
    if (name.empty()) return true;
    return std::any_of(kSoftware.begin(), kSoftware.end(),
                       [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

RoadChoice choose_road(std::optional<std::string_view> request, std::string_view renderer, bool by_renderer) {
    RoadChoice choice;
    const std::string asked = request ? lower(trimmed(*request)) : std::string();
    const bool no_context = trimmed(renderer).empty();
    if (asked == "software" || asked == "gpu") {
        choice.road = asked == "software" ? RenderRoad::Software : RenderRoad::Gpu;
        choice.forced = true;
    } else {
        choice.unknown_request = !asked.empty();
        choice.road = by_renderer && is_software_renderer(renderer) ? RenderRoad::Software : RenderRoad::Gpu;
    }
    // Qt Quick aborts a window whose graphics interface cannot start: without a context only the
    // adaptation draws.
    if (choice.road == RenderRoad::Gpu && no_context) {
        choice.road = RenderRoad::Software;
        choice.gpu_unavailable = true;
        choice.forced = false;
    }
    return choice;
}

RendererName probe_renderer() {
    RendererName found;
#if QT_CONFIG(opengl)
    const std::string platform = QGuiApplication::platformName().toStdString();
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid()) {
        found.failure = "the \"" + platform + "\" platform made no offscreen surface for OpenGL";
        return found;
    }
    if (!context.create()) {
        found.failure = "the \"" + platform + "\" platform made no OpenGL context";
        return found;
    }
    if (!context.makeCurrent(&surface)) {
        found.failure = "the OpenGL context could not be made current";
        return found;
    }
    auto text = [&](GLenum what) {
        const auto* s = reinterpret_cast<const char*>(context.functions()->glGetString(what));
        return s ? std::string(s) : std::string();
    };
    found.renderer = text(GL_RENDERER);
    found.vendor = text(GL_VENDOR);
    context.doneCurrent();
#else
    found.failure = "this Qt was built without OpenGL";
#endif
    return found;
}

std::string rhi_backend_failure(std::string_view backend) {
    const std::string name = lower(trimmed(backend));
    if (name == "null") return "QSG_RHI_BACKEND=null, which draws nothing";
    if (name == "d3d11" || name == "d3d12" || name == "metal")
        return "QSG_RHI_BACKEND=" + name + ", which is not on this system";
    return {};
}

bool quick_backend_is_software(std::string_view backend) { return lower(trimmed(backend)) == "software"; }

std::string vulkan_failure() {
    if (lower(trimmed(qgetenv("QSG_RHI_BACKEND").toStdString())) != "vulkan") return {};
#if QT_CONFIG(vulkan)
    QVulkanInstance instance;
    if (instance.create()) return {};
    return "QSG_RHI_BACKEND=vulkan, and no Vulkan instance could be made (error " +
           std::to_string(instance.errorCode()) + ")";
#else
    return "QSG_RHI_BACKEND=vulkan, and this Qt was built without Vulkan";
#endif
}

RenderRoad choose_render_road() {
    static const RenderRoad road = [] {
        // This run follows one whose windows the graphics interface could not draw.
        if (const QByteArray failed = qgetenv(kSoftwareRestartVariable); !failed.isEmpty()) {
            qunsetenv(kSoftwareRestartVariable);
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            road_warning("The graphics interface could not draw the windows ({}); they draw with the {}",
                         log::escape_control(failed.toStdString()), road_name(RenderRoad::Software));
            return RenderRoad::Software;
        }
        const QByteArray request = qgetenv("NEMBRA_RENDERER");
        const bool asked = qEnvironmentVariableIsSet("NEMBRA_RENDERER");
        // A mistyped setting is the user's to fix.
        const auto unknown_request = [&] {
            road_warning("NEMBRA_RENDERER=\"{}\" is neither \"software\" nor \"gpu\"; it is ignored",
                         log::escape_control(request.toStdString()));
        };
        // Qt Quick's own setting wins over whatever the program asks: the log says so.
        const char* quick_variable =
            qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ? "QT_QUICK_BACKEND" : "QMLSCENE_DEVICE";
        if (quick_backend_is_software(qgetenv(quick_variable).toStdString())) {
            const RoadChoice wanted = choose_road(
                asked ? std::optional<std::string_view>(request.toStdString()) : std::nullopt, "software", false);
            if (wanted.unknown_request) unknown_request();
            if (wanted.forced && wanted.road == RenderRoad::Gpu)
                road_warning("NEMBRA_RENDERER=gpu asks for the graphics interface, but {}=software sets the {}",
                             quick_variable, road_name(RenderRoad::Software));
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            log::info(log::kApp, "Windows draw with the {} (set by {})", road_name(RenderRoad::Software),
                      quick_variable);
            return RenderRoad::Software;
        }
        const RendererName probed = probe_renderer();
        RoadChoice choice = choose_road(asked ? std::optional<std::string_view>(request.toStdString()) : std::nullopt,
                                        probed.renderer, kRoadByRenderer);
        std::string cause = probed.failure.empty() ? std::string("no OpenGL context") : probed.failure;
        if (choice.road == RenderRoad::Gpu) {
            // A road that cannot draw falls back as a missing OpenGL does.
            std::string failure = rhi_backend_failure(qgetenv("QSG_RHI_BACKEND").toStdString());
            if (failure.empty()) failure = vulkan_failure();
            if (!failure.empty()) {
                choice = {RenderRoad::Software, false, choice.unknown_request, true};
                cause = std::move(failure);
            }
        }
        if (choice.unknown_request) unknown_request();
        const std::string renderer = probed.renderer.empty() ? "none (" + cause + ")"
                                                             : log::escape_control(probed.renderer) + " (" +
                                                                   log::escape_control(probed.vendor) + ")";
        if (choice.road == RenderRoad::Software) {
            // The adaptation is fixed with the first window; one made already keeps the other.
            if (!QGuiApplication::allWindows().isEmpty()) {
                road_warning(
                    "Renderer {}: the software adaptation was asked for after the first window; "
                    "the windows draw through the graphics interface",
                    renderer);
                return RenderRoad::Gpu;
            }
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        }
        if (choice.gpu_unavailable) {
            const std::string who = asked && !choice.unknown_request ? "NEMBRA_RENDERER=gpu asks for it, but"
                                                                     : "Renderer " + renderer + ":";
            road_warning("{} the graphics interface cannot start ({}); windows draw with the {}", who,
                         log::escape_control(cause), road_name(RenderRoad::Software));
            return choice.road;
        }
        const char* why = choice.forced     ? "set by NEMBRA_RENDERER"
                          : kRoadByRenderer ? "chosen by the renderer"
                                            : "the default";
        log::info(log::kApp, "Renderer {}: windows draw with the {} ({})", renderer, road_name(choice.road), why);
        return choice.road;
    }();
    return road;
}

}  // namespace nv::shell
