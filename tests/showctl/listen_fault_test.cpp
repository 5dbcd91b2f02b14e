#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <cerrno>

#include "showctl/control_input.h"

namespace nv::showctl {
namespace {

using boost::system::error_code;
using boost::system::system_category;

const std::string kRepickOsc = ". If this machine's IP changed, re-pick the OSC listen address in settings";
const std::string kTakenOsc = ". Another program holds this port; close it or pick another OSC listen port in settings";
const std::string kTakenFixed = ". Another program holds this port; close it, then apply the settings again";

// The cause of a failed bind or join, as the system reports it, decides what the start error
// goes on to say; only an address missing from this machine asks to pick it again.
TEST(ListenFault, CauseDecidesTheAdvice) {
    struct Case {
        const char* input;
        error_code cause;
        std::string advice;
    };
    const Case cases[] = {
        {"OSC", error_code(EADDRNOTAVAIL, system_category()), kRepickOsc},
        {"OSC", error_code(EADDRINUSE, system_category()), kTakenOsc},
        {"OSC", error_code(EACCES, system_category()), ""},
        {"OSC", error_code(EINVAL, system_category()), ""},
        {"Art-Net", error_code(EADDRNOTAVAIL, system_category()),
         ". If this machine's IP changed, re-pick the Art-Net listen address in settings"},
        {"Art-Net", error_code(EADDRINUSE, system_category()), kTakenFixed},
        {"Art-Net", error_code(EACCES, system_category()), ""},
        // A group join on an address no interface has.
        {"sACN", error_code(ENODEV, system_category()),
         ". If this machine's IP changed, re-pick the sACN listen address in settings"},
        {"sACN", error_code(ENOBUFS, system_category()), ""},
        // The same number in another category is not the system's cause.
        {"OSC", error_code(EADDRINUSE, boost::asio::error::get_misc_category()), ""},
        {"OSC", error_code(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listen_advice(c.input, listen_fault(c.cause)), c.advice) << c.input << " " << c.cause.message();
}

}  // namespace
}  // namespace nv::showctl
