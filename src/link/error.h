#pragma once
// Errors of the Link layers: a kind that callers may branch on and the text they log.
#include <optional>
#include <string>

namespace nv::link {

enum class ErrorKind {
    Other,
    InvalidInput,
    AlreadyExists,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    PermissionDenied
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string text;
    std::optional<int> os_code;  // set for errors of the operating system
};

// An operating-system error: the system's message followed by " (os error <n>)".
Error os_error(int code);

inline Error make_error(ErrorKind kind, std::string text) { return Error{kind, std::move(text), std::nullopt}; }

}  // namespace nv::link
