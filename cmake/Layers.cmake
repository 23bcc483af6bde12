# The program's folders are layers, each of which may use only the ones below it:
#
#   app  ->  validation  ->  ui  ->  engine, texts
#
# A target includes the project's headers by their folder ("engine/Installer.h") from an include root of
# its layer that holds links to just the folders the layer may use, so an include that goes against the
# layers does not compile. The root passes on to whatever links the target, which is above it.
#
# Of the engine, the layers see only its public face: the front door, the result codes, the folder rule
# and the payload's layout (for the default folder), and the stop request. The engine itself, its tests,
# tools and benchmarks see every engine header through use_engine_internals.

get_filename_component(installer_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(engine_public_headers Installer.h ResultCodes.h FolderText.h PayloadLayout.h StopRequest.h)

# use_layers(TARGET FOLDER...): TARGET includes from these folders of the source tree.
function(use_layers target)
    set(root "${CMAKE_BINARY_DIR}/include-roots/${target}")
    file(MAKE_DIRECTORY "${root}")

    foreach(folder IN LISTS ARGN)
        if(folder STREQUAL "engine")
            # A link to the whole folder, from a build made before the engine had a public face, goes
            # first, so that the links below are not made inside the source tree.
            if(IS_SYMLINK "${root}/engine")
                file(REMOVE "${root}/engine")
            endif()

            file(MAKE_DIRECTORY "${root}/engine")

            foreach(header IN LISTS engine_public_headers)
                file(CREATE_LINK "${installer_source_root}/engine/${header}" "${root}/engine/${header}" SYMBOLIC)
            endforeach()
        else()
            file(CREATE_LINK "${installer_source_root}/${folder}" "${root}/${folder}" SYMBOLIC)
        endif()
    endforeach()

    target_include_directories(${target} PUBLIC "${root}")
endfunction()

# use_engine_internals(TARGET PRIVATE|PUBLIC): TARGET includes every header of the engine.
function(use_engine_internals target scope)
    set(root "${CMAKE_BINARY_DIR}/include-roots/${target}-engine-internals")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${installer_source_root}/engine" "${root}/engine" SYMBOLIC)
    target_include_directories(${target} ${scope} "${root}")
endfunction()
