#pragma once
// A test that needs a peer program (jackd, tshark, LibreOffice, the built program, a corpus ...)
// skips where it is missing, so a developer can run ctest on a machine without it. Under
// scripts/test, which installs every peer first, NV_REQUIRE_PEERS=1 makes the same skip a failure:
// a broken rig must not pass as a row of skipped tests.
//
//   if (!have_program("tshark")) NV_SKIP_WITHOUT_PEER() << "tshark is not installed";
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace nv::test {

inline bool peers_required() {
    const char* v = std::getenv("NV_REQUIRE_PEERS");
    return v != nullptr && std::string_view(v) != "" && std::string_view(v) != "0";
}

}  // namespace nv::test

// GTEST_SKIP() with the result type chosen at run time; the streamed reason follows either way.
#define NV_SKIP_WITHOUT_PEER()                                                                                         \
    return ::testing::internal::AssertHelper(                                                                          \
               ::nv::test::peers_required() ? ::testing::TestPartResult::kFatalFailure                                 \
                                            : ::testing::TestPartResult::kSkip,                                        \
               __FILE__, __LINE__,                                                                                     \
               ::nv::test::peers_required() ? "needed under scripts/test (NV_REQUIRE_PEERS=1), missing" : "Skipped") = \
               ::testing::Message()
