# Turns one font file into a C++ source holding its bytes as a string literal.
#   cmake -DINPUT=<file.ttf> -DOUTPUT=<file.cpp> -DNAME=<symbol> -P embed_font.cmake
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
# 32 bytes per source line, every byte as a \x escape.
string(REPEAT "[0-9a-f]" 64 line)
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
string(REGEX REPLACE "\n" "\"\n\"" escaped "${escaped}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}; do not edit.\n"
     "#include <cstddef>\n"
     "namespace quorl::embedded {\n"
     "extern const unsigned char ${NAME}[];\n"
     "extern const std::size_t ${NAME}_size;\n"
     "alignas(16) const unsigned char ${NAME}[] =\n\"${escaped}\";\n"
     "const std::size_t ${NAME}_size = ${size};\n"
     "}  // namespace quorl::embedded\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
