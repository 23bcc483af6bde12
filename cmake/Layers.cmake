# The program's folders are layers, each of which may use only the ones below it:
#
#   app  ->  validation  ->  ui  ->  engine, texts
#
# A target includes the project's headers by their folder ("engine/Backend.h") from an include root of
# its layer that holds links to just the folders the layer may use, so an include that goes against the
# layers does not compile. The root passes on to whatever links the target, which is above it.

get_filename_component(installer_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# use_layers(TARGET FOLDER...): TARGET includes from these folders of the source tree.
function(use_layers target)
    set(root "${CMAKE_BINARY_DIR}/include-roots/${target}")
    file(MAKE_DIRECTORY "${root}")

    foreach(folder IN LISTS ARGN)
        file(CREATE_LINK "${installer_source_root}/${folder}" "${root}/${folder}" SYMBOLIC)
    endforeach()

    target_include_directories(${target} PUBLIC "${root}")
endfunction()
