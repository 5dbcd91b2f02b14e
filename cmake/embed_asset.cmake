# cmake -DINPUT=<file> -DOUTPUT=<cpp> -DSYMBOL=<name> [-DNAMESPACE=<ns>] -P embed_asset.cmake: writes the
# file's bytes as <ns>::<name> (nv::web::embedded by default), a std::span over a constant array.
if(NOT NAMESPACE)
  set(NAMESPACE nv::web::embedded)
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
     "#include <cstdint>\n#include <span>\n\nnamespace ${NAMESPACE} {\nnamespace {\n"
     "alignas(16) const std::uint8_t data[${size} + 1] = {\n${bytes}0};\n}\n"
     "extern const std::span<const std::uint8_t> ${SYMBOL};\n"
     "const std::span<const std::uint8_t> ${SYMBOL}(data, ${size});\n}\n")
