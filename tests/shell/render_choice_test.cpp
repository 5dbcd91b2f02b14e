#include "app/shell/render_choice.h"

#include <gtest/gtest.h>

namespace nv::shell {
namespace {

TEST(RenderChoice, SoftwareRasterisersAreToldFromGraphicsHardware) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},  // OpenGL over a software Vulkan
        {"Microsoft Basic Render Driver", true},
        {"GDI Generic", true},
        {"", true},  // no context at all
        {"   ", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        // A hardware driver built on LLVM is no rasteriser.
        {"AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"SVGA3D; build: RELEASE;  LLVM;", false},  // a virtual machine's host GPU
        {"virgl (Mesa Intel(R) Iris(R) Xe Graphics)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << '"' << c.renderer << '"';
}

TEST(RenderChoice, TheVariableForcesEitherRoadAndAnythingElseLeavesItToTheRenderer) {
    constexpr auto Gpu = RenderRoad::Gpu;
    constexpr auto Software = RenderRoad::Software;
    const char* const llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const char* const nvidia = "NVIDIA GeForce RTX 3060/PCIe/SSE2";
    const struct {
        std::optional<std::string_view> request;
        const char* renderer;
        bool by_renderer;
        RenderRoad road;
        bool forced, unknown;
        bool unavailable = false;
    } cases[] = {
        // No request: the renderer decides when asked to, else the graphics interface stays.
        {std::nullopt, llvmpipe, true, Software, false, false},
        {std::nullopt, nvidia, true, Gpu, false, false},
        {std::nullopt, "", true, Software, false, false},
        {std::nullopt, llvmpipe, false, Gpu, false, false},
        {"", llvmpipe, true, Software, false, false},  // set but empty: no request
        // Either road forced, against the renderer's name; case and spaces do not matter.
        {"software", nvidia, false, Software, true, false},
        {"gpu", llvmpipe, true, Gpu, true, false},
        {" SOFTWARE ", nvidia, true, Software, true, false},
        // The GPU road without an OpenGL context cannot start, asked for or not: the software one.
        {"Gpu", "", true, Software, false, false, true},
        {"gpu", "  ", false, Software, false, false, true},
        {std::nullopt, "", false, Software, false, false, true},
        {"software", "", false, Software, true, false},
        // Unknown: reported, and the choice goes on as if nothing were asked.
        {"vulkan", llvmpipe, true, Software, false, true},
        {"vulkan", llvmpipe, false, Gpu, false, true},
        {"vulkan", "", false, Software, false, true, true},
        {"soft", nvidia, true, Gpu, false, true},
    };
    for (const auto& c : cases) {
        const RoadChoice got = choose_road(c.request, c.renderer, c.by_renderer);
        const std::string what = std::string("request \"") + std::string(c.request.value_or("(unset)")) +
                                 "\", renderer \"" + c.renderer + "\", by renderer " + (c.by_renderer ? "on" : "off");
        EXPECT_EQ(got.road, c.road) << what;
        EXPECT_EQ(got.forced, c.forced) << what;
        EXPECT_EQ(got.unknown_request, c.unknown) << what;
        EXPECT_EQ(got.gpu_unavailable, c.unavailable) << what;
    }
}

TEST(RenderChoice, BackendsThatCannotDrawHereAreToldAndQtQuicksOwnSoftwareSettingIsSeen) {
    const struct {
        const char* backend;
        const char* failure;  // empty: the graphics interface can draw
    } backends[] = {
        {"", ""},
        {"opengl", ""},
        {"gl", ""},
        {"vulkan", ""},    // told by vulkan_failure, which makes an instance
        {"nonsense", ""},  // Qt takes its default, OpenGL
        {"null", "QSG_RHI_BACKEND=null, which draws nothing"},
        {" NULL ", "QSG_RHI_BACKEND=null, which draws nothing"},
        {"d3d11", "QSG_RHI_BACKEND=d3d11, which is not on this system"},
        {"metal", "QSG_RHI_BACKEND=metal, which is not on this system"},
    };
    for (const auto& b : backends) EXPECT_EQ(rhi_backend_failure(b.backend), b.failure) << '"' << b.backend << '"';
    for (const char* software : {"software", "Software", " software "})
        EXPECT_TRUE(quick_backend_is_software(software));
    for (const char* other : {"", "rhi", "openvg", "softwarex"}) EXPECT_FALSE(quick_backend_is_software(other));
}

}  // namespace
}  // namespace nv::shell
