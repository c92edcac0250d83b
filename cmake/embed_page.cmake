# Turns the page source into a C++ byte string, byte for byte (CRLF kept).
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUT}
  "// Generated from web/index.html; do not edit.\n"
  "#include <string_view>\n"
  "namespace tallybox::control {\n"
  "static const char kPage[] = {${bytes} 0};\n"
  "extern const std::string_view indexHTML(kPage, ${size});\n"
  "}  // namespace tallybox::control\n")
