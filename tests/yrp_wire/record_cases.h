#pragma once
// Table runner for record decoders: each case is an input and either the record it gives or the
// exact error text it is refused with.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/msgpack_build.h"

namespace nv::test {

template <typename T>
struct Case {
    std::string what;
    V input;
    std::variant<T, std::string> want;
};

template <typename T, typename Decode>
void run_cases(const std::vector<Case<T>>& cases, Decode decode) {
    for (const auto& c : cases) {
        const auto bytes = mp_bytes(c.input);
        const auto got = decode(std::span<const std::uint8_t>(bytes));
        if (const auto* error = std::get_if<std::string>(&c.want)) {
            if (got) {
                ADD_FAILURE() << c.what << ": accepted, expected \"" << *error << "\"";
            } else {
                EXPECT_EQ(got.error().message, *error) << c.what;
            }
        } else if (!got) {
            ADD_FAILURE() << c.what << ": refused with \"" << got.error().message << "\"";
        } else {
            EXPECT_TRUE(*got == std::get<T>(c.want)) << c.what;
        }
    }
}

inline std::string err(std::string text) { return text; }

}  // namespace nv::test
