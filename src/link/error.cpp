#include "link/error.h"

#include <cerrno>

#include "platform/netlink_watch.h"

namespace nv::link {

namespace {
ErrorKind kind_of(int code) {
    switch (code) {
        case EADDRINUSE:
            return ErrorKind::AddrInUse;
        case EADDRNOTAVAIL:
            return ErrorKind::AddrNotAvailable;
        case EINVAL:
            return ErrorKind::InvalidInput;
        case EEXIST:
            return ErrorKind::AlreadyExists;
        case EACCES:
        case EPERM:
            return ErrorKind::PermissionDenied;
        case ENOTCONN:
            return ErrorKind::NotConnected;
        default:
            return ErrorKind::Other;
    }
}
}  // namespace

Error os_error(int code) { return Error{kind_of(code), platform::os_error_text(code), code}; }

}  // namespace nv::link
