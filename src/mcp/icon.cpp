#include "mcp/icon.h"

#include <openssl/evp.h>

namespace nv::mcp {
namespace embedded {
extern const unsigned char icon_png[];
extern const std::size_t icon_png_size;
}  // namespace embedded

std::string_view icon_png() { return {reinterpret_cast<const char*>(embedded::icon_png), embedded::icon_png_size}; }

const std::string& icon_data_uri() {
    static const std::string uri = [] {
        const auto png = icon_png();
        std::string base64(4 * ((png.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                      reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()));
        base64.resize(static_cast<std::size_t>(n));
        return "data:image/png;base64," + base64;
    }();
    return uri;
}

}  // namespace nv::mcp
