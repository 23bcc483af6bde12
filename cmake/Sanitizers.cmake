# Builds every target defined after the call, JUCE's modules included, with the given sanitizers
# (address, undefined, thread, ...). Undefined behaviour stops the program rather than being reported
# and passed over, so that a test run cannot miss it.
#
#   use_sanitizers(address undefined)
function(use_sanitizers)
    list(JOIN ARGN "," sanitizers)

    add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${sanitizers})

    if("undefined" IN_LIST ARGN)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endfunction()
