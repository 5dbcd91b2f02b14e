#pragma once
// How Qt Quick draws the program's windows, chosen once at start-up before the first window:
// through the graphics hardware interface (OpenGL, Vulkan) or with Qt Quick's software
// adaptation, which paints only what changed on the CPU. On a machine whose only OpenGL is a
// software rasteriser, the second fills far fewer pixels per frame; on one without OpenGL it is
// the only road that starts.
#include <optional>
#include <string>
#include <string_view>

namespace nv::shell {

enum class RenderRoad { Gpu, Software };

// True for the OpenGL renderer names of software rasterisers (llvmpipe, softpipe, SwiftShader,
// ...), and for an empty name: no context at all means no graphics hardware either.
bool is_software_renderer(std::string_view renderer);

struct RoadChoice {
    RenderRoad road = RenderRoad::Gpu;
    bool forced = false;           // NEMBRA_RENDERER named the road taken
    bool unknown_request = false;  // NEMBRA_RENDERER held something else; the renderer decided
    bool gpu_unavailable = false;  // the GPU road was asked for, but no OpenGL context could be made
};

// The road for a request (NEMBRA_RENDERER's value, "software" or "gpu" in any case; nothing or
// empty: none) and the renderer name the probe found (empty: no context could be made). Without a
// request the road follows the renderer when `by_renderer`, else it is the GPU road. A GPU road
// without a context cannot start: the software road is taken instead.
RoadChoice choose_road(std::optional<std::string_view> request, std::string_view renderer, bool by_renderer);

struct RendererName {
    std::string renderer;  // GL_RENDERER; empty when no context could be made
    std::string vendor;    // GL_VENDOR
    std::string failure;   // why no context could be made
};

// What the system's OpenGL reports from a context on an offscreen surface. Needs the application
// object.
RendererName probe_renderer();

// Why the graphics interface cannot draw on the backend QSG_RHI_BACKEND names (its value, any case;
// empty: it can): "null" draws nothing, and Direct3D and Metal are not on this system. Vulkan is
// vulkan_failure's; names Qt does not know leave Qt on its default, OpenGL.
std::string rhi_backend_failure(std::string_view backend);

// Why the graphics interface cannot start on Vulkan, when QSG_RHI_BACKEND asks for it (empty: it
// can, or it is not asked for). Qt Quick crashes on a Vulkan it cannot make an instance of.
std::string vulkan_failure();

// Qt Quick takes its software adaptation whenever QT_QUICK_BACKEND (else QMLSCENE_DEVICE) says
// "software", whatever is asked of it later: true for such a value.
bool quick_backend_is_software(std::string_view backend);

// Set, with what Qt said, for a run that starts again because the graphics interface could not
// draw its windows: that run takes the software road and says why.
inline constexpr const char* kSoftwareRestartVariable = "NEMBRA_RENDERER_FAILED";

// Once per process, after the application object and before the first window: probes, chooses,
// sets Qt Quick's graphics interface for the software road and logs the choice (a forced road
// that cannot start as a warning with its cause). Later calls return the first choice.
RenderRoad choose_render_road();

}  // namespace nv::shell
