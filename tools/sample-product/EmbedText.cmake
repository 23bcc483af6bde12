# Writes OUTPUT, a C++ source that defines the function sampleProduct::NAME() returning the bytes
# of INPUT. Run with cmake -P.

file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n        " bytes "${bytes}")
get_filename_component(source_name "${INPUT}" NAME)

file(WRITE "${OUTPUT}" "// Generated from ${source_name} by EmbedText.cmake.

#include \"EmbeddedTexts.h\"

namespace
{
    const unsigned char bytes[] =
    {
        ${bytes}
    };
}

std::string_view sampleProduct::${NAME}()
{
    return { reinterpret_cast<const char*> (bytes), sizeof (bytes) };
}
")
