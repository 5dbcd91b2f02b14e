# cmake -DKEYS=<key,...> -DDIR=<folder> -DOUTPUT=<cpp> -P embed_libraries.cmake: writes each
# <folder>/<key>.lua, in the given order, as nv::scripting::embedded::libraries (builtin_libraries.h).
set(arrays "")
set(entries "")
set(count 0)
string(REPLACE "," ";" keys "${KEYS}")
foreach(key ${keys})
  set(file ${DIR}/${key}.lua)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const char ${key}_text[${size} + 1] = {\n${bytes}0};\n")
  string(APPEND entries "    LibraryText{\"${key}\", std::string_view(${key}_text, ${size})},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
     "#include <array>\n#include <string_view>\n\n#include \"scripting/builtin_libraries.h\"\n\n"
     "namespace nv::scripting::embedded {\nnamespace {\n${arrays}}\n"
     "extern const std::array<LibraryText, ${count}> libraries;\n"
     "const std::array<LibraryText, ${count}> libraries{\n${entries}};\n}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
