#pragma once
// A person's formula kept in one of our sheets moves with its row: when the rewrite writes a kept
// cell some rows above or below where it was, its relative references to its own sheet move by as
// many rows, as LibreOffice moves a formula it sorts with its row. References to other sheets and
// absolute rows ($2) stay as written.
#include <cstdint>
#include <string>
#include <string_view>

namespace nv::project::ods {

// The XML of kept cells with the relative row references of every table:formula in it to the
// sheet `sheet` moved by `rows`. A reference moved above the first row becomes #REF!, as
// LibreOffice shows a reference whose row is gone.
std::string move_formula_rows(std::string_view xml, std::int64_t rows, std::string_view sheet);

// True when the XML holds a formula at all (most kept cells hold none).
bool has_formula(std::string_view xml);

}  // namespace nv::project::ods
