# cmake -DINPUT=<png> -DOUTPUT=<cpp> -P embed_icon.cmake: writes the file's bytes as
# nv::mcp::embedded::icon_png (icon.cpp).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
     "#include <cstddef>\n\nnamespace nv::mcp::embedded {\n"
     "extern const unsigned char icon_png[];\nextern const std::size_t icon_png_size;\n"
     "const unsigned char icon_png[] = {\n${bytes}};\nconst std::size_t icon_png_size = ${size};\n}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
