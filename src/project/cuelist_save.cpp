#include "project/cuelist_save.h"

#include <fmt/format.h>

#include <string>

namespace nv::project {

std::string kept_as_stored_text(std::string_view sheet) {
    return fmt::format(
        "the stored \"{}\" sheet holds more rows than could be read; it is kept as stored and this session's "
        "changes to it are lost",
        sheet);
}

}  // namespace nv::project
