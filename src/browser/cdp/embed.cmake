# Turns a text file into a C++ source that defines `std::string_view NS::FN()` returning
# the file's bytes. The array is named after the function, so that several embedded files
# can share one batch of a unity build. Run as: cmake -DINPUT=.. -DOUTPUT=.. -DNS=.. -DFN=.. -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace ${NS} {\nnamespace {\nconst char ${FN}_data[] = {${body} 0x00};\n}\nstd::string_view ${FN}() { return {${FN}_data, sizeof ${FN}_data - 1}; }\n}  // namespace ${NS}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
