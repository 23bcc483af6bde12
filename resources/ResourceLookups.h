#pragma once

// The look-ups of the embedded resources, apart from their byte counts. Code that finds its resources
// through these includes only this header, so a new payload, whose size differs, rebuilds none of it.
namespace InstallerData
{
    // If you provide the name of one of the binary resource variables ("backend_exe", "LICENSE_EN_txt", ...),
    // this function will return the corresponding data and its size (or a null pointer if the name isn't found).
    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);

    // If you provide the name of one of the binary resource variables, this function will return the
    // corresponding original, non-mangled filename (or a null pointer if the name isn't found).
    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);
}
