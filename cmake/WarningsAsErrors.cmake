# Makes warnings errors in the project's own code: every target that the given folders and the folders
# below them define, apart from those named after EXCEPT (JUCE's modules, and the sources that JUCE
# generates).
#
#   treat_warnings_as_errors(DIRECTORIES <folder>... EXCEPT <target>...)
function(treat_warnings_as_errors)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "DIRECTORIES;EXCEPT")

    foreach(directory IN LISTS arg_DIRECTORIES)
        get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)

        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)

            if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
               AND NOT target IN_LIST arg_EXCEPT)
                target_compile_options(${target} PRIVATE $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
            endif()
        endforeach()

        get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)

        if(subdirectories)
            treat_warnings_as_errors(DIRECTORIES ${subdirectories} EXCEPT ${arg_EXCEPT})
        endif()
    endforeach()
endfunction()
