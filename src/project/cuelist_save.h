#pragma once
// What a save says of a sheet whose read was cut short at the reader's limits: writing back the
// part that was read would lose the rest, so the sheet is kept as stored.
#include <string>
#include <string_view>

namespace nv::project {

// "the stored "<sheet>" sheet holds more rows than could be read; it is kept as stored and this
// session's changes to it are lost".
std::string kept_as_stored_text(std::string_view sheet);

}  // namespace nv::project
