#include "engine/operations/ForeignFolders.h"

#include "engine/common/InstallationScope.h"
#include "engine/locks/PrivateFolder.h"
#include "engine/payload/PayloadLayout.h"

#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        // The entry itself and what it leads to must both be this process's user's.
        bool isAnotherUsers (const juce::File& entry)
        {
            const auto path = entry.getFullPathName();
            struct stat link {}, target {};
            const auto linkForeign = ::lstat (path.toRawUTF8(), &link) == 0 && link.st_uid != ::geteuid();
            const auto targetForeign = ::stat (path.toRawUTF8(), &target) == 0 && target.st_uid != ::geteuid();
            return linkForeign || targetForeign;
        }

        // Looked at from the top down, so that the folder named is the outermost one of another user's.
        std::optional<juce::File> firstForeignOnTheWay (const juce::File& folder)
        {
            juce::Array<juce::File> way { folder };

            while (way.getFirst().getParentDirectory() != way.getFirst())
                way.insert (0, way.getFirst().getParentDirectory());

            for (auto& entry : way)
                if (isAnotherUsers (entry))
                    return entry;

            return std::nullopt;
        }
    }

    std::optional<juce::File> anotherUsersFolder (const juce::File& vst3Folder)
    {
        if (::geteuid() != 0)
            return std::nullopt;

        // The folder that holds the installer's own: the caches folder, or for every user /Library's
        // Application Support, where the home is none of the run's business. Whatever is wrong with the
        // private folder itself is the lock's to tell.
        const auto root = itemsRoot();
        juce::Array<juce::File> places { root, installerFolder().getParentDirectory() };

        for (auto& destination : payloadLayout::destinationsOf (vst3Folder, root))
            places.add (destination.getParentDirectory());

        for (auto& place : places)
            if (auto foreign = firstForeignOnTheWay (place))
                return foreign;

        return std::nullopt;
    }
}
