#pragma once
#include <cstdint>
#include <string_view>

namespace nv::scripting {

// SipHash-1-3 with both keys zero over the text followed by one 0xFF byte. Equal texts give
// equal keys; the compiled-script cache still compares the texts themselves.
std::uint64_t script_source_key(std::string_view text);

}  // namespace nv::scripting
