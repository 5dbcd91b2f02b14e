// The route table answers from built-in data; the WebSocket checks come in RFC 6455 order.
#include "web/routes.h"

#include <gtest/gtest.h>

#include <map>

#include "web/assets.h"

namespace nv::web {
namespace {

using Headers = std::map<std::string, std::string, std::less<>>;

RouteResult route(std::string_view method, std::string_view target, const Headers& headers = {}) {
    return route_request({method, target, [&headers](std::string_view name) -> std::optional<std::string_view> {
                              auto it = headers.find(name);
                              if (it == headers.end()) return std::nullopt;
                              return std::string_view(it->second);
                          }});
}

const Headers kUpgrade{{"connection", "keep-alive, Upgrade"},
                       {"upgrade", "WebSocket"},
                       {"sec-websocket-version", "13"},
                       {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}};

Headers without(std::string_view name) {
    Headers h = kUpgrade;
    h.erase(h.find(name));
    return h;
}
Headers with(std::string name, std::string value) {
    Headers h = kUpgrade;
    h[std::move(name)] = std::move(value);
    return h;
}

TEST(Routes, AssetsAndNotFound) {
    struct Case {
        const char* method;
        const char* target;
        unsigned status;
        const char* type;
        bool cached;
    } cases[] = {
        {"GET", "/", 200, "text/html", false},
        {"GET", "/?x=1", 200, "text/html", false},
        {"POST", "/favicon.png", 200, "image/png", true},
        {"GET", "/favicon.ico", 200, "image/x-icon", true},
        {"GET", "/logo.png", 200, "image/png", true},
        {"GET", "/lib/msgpack.min.js", 200, "application/javascript; charset=utf-8", true},
        {"GET", "/fonts/RedHatDisplay-400.ttf", 200, "font/ttf", true},
        {"GET", "/fonts/RedHatDisplay-800.ttf?v=2", 200, "font/ttf", true},
        {"GET", "/index.html", 404, "", false},
        {"GET", "/fonts/RedHatDisplay-900.ttf", 404, "", false},
        {"GET", "/fonts/redhatdisplay-400.ttf", 404, "", false},
        {"GET", "/lib/msgpack.js", 404, "", false},
        {"GET", "/fonts/RedHatDisplay-400.ttf/x", 404, "", false},
        {"GET", "/favicon.ico/x", 404, "", false},
        {"GET", "/fonts/", 404, "", false},
        {"GET", "/%66avicon.ico", 404, "", false},
    };
    for (const auto& c : cases) {
        auto result = route(c.method, c.target);
        ASSERT_TRUE(std::holds_alternative<Answer>(result)) << c.target;
        const auto& a = std::get<Answer>(result);
        EXPECT_EQ(a.status, c.status) << c.target;
        EXPECT_EQ(a.content_type, c.type) << c.target;
        EXPECT_EQ(a.cache_control, c.cached ? "public, max-age=31536000, immutable" : "") << c.target;
        if (c.status == 404) {
            EXPECT_TRUE(a.body.empty() && a.text.empty()) << c.target;
        } else {
            EXPECT_FALSE(a.body.empty()) << c.target;
        }
    }
}

TEST(Routes, WebSocketChecksInOrder) {
    struct Case {
        const char* method;
        Headers headers;
        unsigned status;
        const char* text;
    } cases[] = {
        {"POST", kUpgrade, 405, "HTTP method not allowed"},
        {"GET", without("connection"), 400, "Missing request header \"connection\""},
        {"GET", with("connection", "keep-alive"), 400, "Connection header did not include 'upgrade'"},
        {"GET", without("upgrade"), 400, "Missing request header \"upgrade\""},
        {"GET", with("upgrade", "h2c"), 400, "Invalid request header \"upgrade\""},
        {"GET", without("sec-websocket-version"), 400, "Missing request header \"sec-websocket-version\""},
        {"GET", with("sec-websocket-version", "8"), 400, "Invalid request header \"sec-websocket-version\""},
        {"GET", without("sec-websocket-key"), 400, "Missing request header \"sec-websocket-key\""},
    };
    for (const auto& c : cases) {
        auto result = route(c.method, "/ws", c.headers);
        ASSERT_TRUE(std::holds_alternative<Answer>(result)) << c.text;
        const auto& a = std::get<Answer>(result);
        EXPECT_EQ(a.status, c.status) << c.text;
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.content_type, "text/plain; charset=utf-8");
    }
    EXPECT_TRUE(std::holds_alternative<UpgradeToWebSocket>(route("GET", "/ws", kUpgrade)));
    EXPECT_TRUE(std::holds_alternative<UpgradeToWebSocket>(route("GET", "/ws/anything?room=1", kUpgrade)));
}

TEST(Assets, FaviconPngIsTheBigImageInsideTheIco) {
    const auto ico = top_level_asset("favicon.ico")->bytes;
    const auto png = top_level_asset("favicon.png")->bytes;
    ASSERT_GT(ico.size(), 22u);
    // First directory entry: 256x256 (stored as 0), its size and offset.
    EXPECT_EQ(ico[6], 0);
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(ico[at]) | std::uint32_t(ico[at + 1]) << 8 | std::uint32_t(ico[at + 2]) << 16 |
               std::uint32_t(ico[at + 3]) << 24;
    };
    ASSERT_EQ(u32(14), png.size());
    EXPECT_TRUE(std::equal(png.begin(), png.end(), ico.begin() + u32(18)));
}

}  // namespace
}  // namespace nv::web
