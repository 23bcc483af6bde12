# Links every target defined after the call with mold where it is installed and the compiler accepts it;
# elsewhere (Apple's toolchain included) the compiler's own linker stays. mold copies the embedded
# payload into the executable on all cores, about three times as fast as GNU ld, which reads and writes it
# through one buffer. It runs as one process (--no-fork), so that the build's accounting of time and
# memory sees the whole link.
#
#   use_mold_where_available()
function(use_mold_where_available)
    if(APPLE)
        return()
    endif()

    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=mold" INSTALLER_MOLD_LINKS)

    if(INSTALLER_MOLD_LINKS)
        message(STATUS "Linking with mold")
        add_link_options(-fuse-ld=mold LINKER:--no-fork)
    endif()
endfunction()
