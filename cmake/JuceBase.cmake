# juce_base: the JUCE modules a program needs, compiled once into a static library that every target
# of that program links. The installer's build and the archive fuzzer's each make one.
#
#   add_juce_base(MODULES juce_core ... SYSTEM_LIBRARIES zlib ...)
#
# SYSTEM_LIBRARIES are pkg-config names: Debian's JUCE uses the system's zlib, libpng and libjpeg
# instead of its bundled copies. JUCE's headers reach the targets that link juce_base as system headers,
# so that only the project's own code answers for its warnings.
function(add_juce_base)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "MODULES;SYSTEM_LIBRARIES")

    find_package(PkgConfig REQUIRED)
    pkg_check_modules(JUCE_SYSTEM_LIBRARIES REQUIRED IMPORTED_TARGET ${arg_SYSTEM_LIBRARIES})

    add_library(juce_base STATIC)

    list(TRANSFORM arg_MODULES PREPEND "juce::")

    target_link_libraries(juce_base
        PRIVATE
            ${arg_MODULES}
        PUBLIC
            PkgConfig::JUCE_SYSTEM_LIBRARIES
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags)

    target_compile_definitions(juce_base
        PUBLIC
            JUCE_STANDALONE_APPLICATION=1
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_MODAL_LOOPS_PERMITTED=0
        INTERFACE
            $<TARGET_PROPERTY:juce_base,COMPILE_DEFINITIONS>)

    # GCC 12 reports false dangling-pointer warnings inside JUCE's own listener lists.
    target_compile_options(juce_base PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

    target_include_directories(juce_base SYSTEM
        INTERFACE
            $<TARGET_PROPERTY:juce_base,INCLUDE_DIRECTORIES>)
endfunction()
