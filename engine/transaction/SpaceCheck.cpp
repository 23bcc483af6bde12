#include "engine/transaction/SpaceCheck.h"

#include "engine/common/RunLog.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <set>

namespace nativeInstaller
{
    namespace
    {
        // The folder itself when it exists, else the nearest ancestor that does; a link that leads nowhere
        // counts as missing, as the folder it names would be made on its parent's file system.
        juce::File nearestExistingAncestor (const juce::File& folder, struct stat& info)
        {
            auto candidate = folder;

            while (::stat (candidate.getFullPathName().toRawUTF8(), &info) != 0 && candidate.getParentDirectory() != candidate)
                candidate = candidate.getParentDirectory();

            return candidate;
        }

        dev_t fileSystemOf (const juce::File& folder)
        {
            struct stat info {};
            nearestExistingAncestor (folder, info);
            return info.st_dev;
        }

        bool readFileSystem (const juce::File& folder, struct statvfs& space)
        {
            struct stat info {};
            return ::statvfs (nearestExistingAncestor (folder, info).getFullPathName().toRawUTF8(), &space) == 0;
        }
    }

    juce::int64 freeBytesFor (const juce::File& folder)
    {
        struct statvfs space {};
        return readFileSystem (folder, space) ? (juce::int64) space.f_bavail * (juce::int64) space.f_frsize : -1;
    }

    juce::int64 bytesNeededOn (const juce::File& folder, const juce::Array<SpaceNeed>& needs)
    {
        struct statvfs space {};
        const auto blockSize = readFileSystem (folder, space) ? (juce::int64) space.f_frsize : 4096;
        const auto device = fileSystemOf (folder);
        juce::int64 bytes = 0;

        for (auto& need : needs)
            if (fileSystemOf (need.folder) == device)
                bytes += need.bytes + (juce::int64) need.files * blockSize;

        return bytes;
    }

    FallibleStep<SpaceShortfall> checkSpace (const juce::Array<SpaceNeed>& needs)
    {
        std::set<dev_t> checked;

        for (auto& need : needs)
        {
            if (! checked.insert (fileSystemOf (need.folder)).second)
                continue;

            const auto needed = bytesNeededOn (need.folder, needs);
            const auto free = freeBytesFor (need.folder);

            logStep ("space checked: " + juce::String (needed) + " bytes needed, " + juce::String (free)
                     + " free on the file system of " + need.folder.getFullPathName());

            if (free >= 0 && needed > free)
                return SpaceShortfall { need.folder, needed, free };
        }

        return Done{};
    }
}
