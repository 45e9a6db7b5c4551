# Writes the carried root certificates into a C++ source file.
# -DOUTPUT=<file.cpp> -DINPUTS=<pem>|<pem>...  (the committed bundle, then any extra root)
string(REPLACE "|" ";" inputs "${INPUTS}")
set(bytes "")
foreach(input IN LISTS inputs)
  file(READ "${input}" text)
  if(NOT text MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${input} holds no PEM certificate")
  endif()
  file(READ "${input}" hex HEX)
  # A line feed between files, so that no two PEM blocks share a line.
  string(APPEND bytes "${hex}0a")
endforeach()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," array "${bytes}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n" array "${array}")
file(WRITE "${OUTPUT}.tmp" "// Generated from the carried root certificates; do not edit.
#include \"platform/http/carried_roots.h\"

namespace platform::http {
namespace {
const char bundle[] = {
${array}'\\0'};
} // namespace

std::string_view carried_roots() { return {bundle, sizeof bundle - 1}; }

} // namespace platform::http
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
