/*
 * Gives access to the embedded resources, either directly through pointers or by name. The data
 * look-up goes from name to hash to pointer and size, while the file name look-up compares whole
 * strings and uses the position found in one table as the index into the other.
 */
#include "InstallerData.h"

#include <cstring>

// The bytes, each followed by a zero byte, as the build embeds them from the resource files.
extern "C" const char installerData_backend_exe[], installerData_LICENSE_EN_txt[], installerData_LICENSE_PL_txt[],
                      installerData_LICENSE_FR_txt[], installerData_BodyRegular_ttf[], installerData_BodyBold_ttf[];

namespace InstallerData
{
    const char* backend_exe = installerData_backend_exe;
    const char* LICENSE_EN_txt = installerData_LICENSE_EN_txt;
    const char* LICENSE_PL_txt = installerData_LICENSE_PL_txt;
    const char* LICENSE_FR_txt = installerData_LICENSE_FR_txt;
    const char* BodyRegular_ttf = installerData_BodyRegular_ttf;
    const char* BodyBold_ttf = installerData_BodyBold_ttf;

    // Entry i here belongs to entry i of originalFilenames, so both lists have to change together
    // and keep the same order.
    const char* namedResourceList[] = { "backend_exe", "LICENSE_EN_txt", "LICENSE_PL_txt",
                                        "LICENSE_FR_txt", "BodyRegular_ttf", "BodyBold_ttf" };

    const char* originalFilenames[] = { "backend.exe", "LICENSE_EN.txt", "LICENSE_PL.txt",
                                        "LICENSE_FR.txt", "BodyRegular.ttf", "BodyBold.ttf" };

    // Each byte counts as a signed 8-bit value on every platform, whatever the signedness of char.
    constexpr unsigned int nameHash (const char* name)
    {
        // Unsigned, so a long name wraps around instead of overflowing. For "ab" the steps are 97,
        // then 31 * 97 + 98 = 3105.
        unsigned int hash = 0;

        while (*name != 0)
            hash = 31 * hash + (unsigned int) (signed char) *name++;

        return hash;
    }

    // Selects by hash alone: a different name with the same hash yields the same resource.
    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)
    {
        // The case labels are computed at compile time, so two resource names with equal hashes
        // would not compile.
        switch (resourceNameUTF8 != nullptr ? nameHash (resourceNameUTF8) : 0)
        {
            case nameHash ("backend_exe"):      dataSizeInBytes = backend_exeSize;      return backend_exe;
            case nameHash ("LICENSE_EN_txt"):   dataSizeInBytes = LICENSE_EN_txtSize;   return LICENSE_EN_txt;
            case nameHash ("LICENSE_PL_txt"):   dataSizeInBytes = LICENSE_PL_txtSize;   return LICENSE_PL_txt;
            case nameHash ("LICENSE_FR_txt"):   dataSizeInBytes = LICENSE_FR_txtSize;   return LICENSE_FR_txt;
            case nameHash ("BodyRegular_ttf"):  dataSizeInBytes = BodyRegular_ttfSize;  return BodyRegular_ttf;
            case nameHash ("BodyBold_ttf"):     dataSizeInBytes = BodyBold_ttfSize;     return BodyBold_ttf;
            default: break;
        }

        // An unknown name also clears the size, so the caller's variable keeps no earlier value.
        dataSizeInBytes = 0;
        return nullptr;
    }

    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)
    {
        // strcmp needs a real string here: unlike getNamedResource, this look-up has no branch for
        // null.
        for (int i = 0; i < namedResourceListSize; ++i)
            if (std::strcmp (namedResourceList[i], resourceNameUTF8) == 0)
                return originalFilenames[i];

        return nullptr;
    }
}
