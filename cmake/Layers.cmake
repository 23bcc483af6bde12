# The program's folders are layers, each of which may use only the ones below it:
#
#   app  ->  validation  ->  ui  ->  engine, texts
#
# A target includes the project's headers by their folder ("engine/front/Commands.h") from an include root of
# its layer that holds links to just the folders the layer may use, so an include that goes against the
# layers does not compile. The root passes on to whatever links the target, which is above it.
#
# Of the engine, the layers see only its public face: the front door and its maintenance part, with the
# request it reads and the outcome it gives, the result codes, the folder rule, the path text (arguments' bytes, the escaping of
# lines), the payload's layout (for the default folder), the progress and the stop request. Inside the engine each room sees the rooms below it (engine_room);
# the engine's tests, tools and benchmarks see every engine header through use_engine_internals.

get_filename_component(installer_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(engine_public_headers
    front/Commands.h
    front/Maintenance.h
    request/CommandLine.h
    request/FolderText.h
    common/Outcome.h
    common/PathText.h
    common/Progress.h
    common/ResultCodes.h
    common/StopRequest.h
    payload/PayloadLayout.h)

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

            foreach(header IN LISTS engine_public_headers)
                get_filename_component(room "${header}" DIRECTORY)
                file(MAKE_DIRECTORY "${root}/engine/${room}")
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

# engine_room(ROOM [SEALED] SOURCE...): the engine's room ROOM, a library of these sources in engine/ROOM
# that includes the headers of its own folder and of the rooms made before it, and links the room below.
# What links a room sees the same rooms, except that what links a SEALED room, the front door, sees only
# the engine's public face.
function(engine_room room)
    cmake_parse_arguments(PARSE_ARGV 1 arg "SEALED" "" "")
    get_property(rooms_below GLOBAL PROPERTY engine_rooms)
    list(TRANSFORM arg_UNPARSED_ARGUMENTS PREPEND "${room}/" OUTPUT_VARIABLE sources)
    add_library(engine_${room} STATIC ${sources})

    set(root "${CMAKE_BINARY_DIR}/include-roots/engine_${room}-room")
    file(MAKE_DIRECTORY "${root}/engine")

    foreach(visible IN LISTS rooms_below ITEMS ${room})
        file(CREATE_LINK "${installer_source_root}/engine/${visible}" "${root}/engine/${visible}" SYMBOLIC)
    endforeach()

    if(arg_SEALED)
        set(scope PRIVATE)
        use_layers(engine_${room} engine)
    else()
        set(scope PUBLIC)
    endif()

    target_include_directories(engine_${room} ${scope} "${root}")

    if(rooms_below)
        list(GET rooms_below -1 below)
        target_link_libraries(engine_${room} ${scope} engine_${below})
    endif()

    set_property(GLOBAL APPEND PROPERTY engine_rooms ${room})
endfunction()
