/*
 * Tells whether a missing path would lie on an unmounted removable volume, by climbing to its
 * nearest existing ancestor and judging that folder by name and device.
 */
#include "engine/operations/UnmountedVolume.h"

#include <sys/stat.h>

namespace nativeInstaller
{
    namespace
    {
        // The folders where removable volumes are mounted: a missing folder right below one of them is a
        // volume that is not mounted.
        bool holdsMountPoints (const juce::File& folder)
        {
            const auto path = folder.getFullPathName();
            return path == "/Volumes" || path == "/media" || path == "/mnt" || path == "/run/media"
                || folder.getParentDirectory().getFullPathName() == "/media"
                || folder.getParentDirectory().getFullPathName() == "/run/media";
        }

        // A mount point's device differs from its parent's; the root, being its own parent, shows
        // by the equal inode.
        bool isMountPoint (const juce::File& folder)
        {
            struct stat info {}, parent {};
            return ::stat (folder.getFullPathName().toRawUTF8(), &info) == 0
                && ::stat (folder.getParentDirectory().getFullPathName().toRawUTF8(), &parent) == 0
                && (info.st_dev != parent.st_dev || info.st_ino == parent.st_ino);
        }
    }

    juce::File nearestPresent (const juce::File& folder)
    {
        struct stat info {};
        auto candidate = folder;

        // Any lstat failure climbs a level, not only absence; the root ends the loop.
        while (::lstat (candidate.getFullPathName().toRawUTF8(), &info) != 0 && candidate.getParentDirectory() != candidate)
            candidate = candidate.getParentDirectory();

        return candidate;
    }

    bool liesOnUnmountedVolume (const juce::File& path, bool linkTarget)
    {
        const auto present = nearestPresent (path);

        // With /Volumes/USB mounted, a missing /Volumes/USB/VST3 stops at USB and yields false;
        // unmounted, it stops at /Volumes and goes on.
        if (present == path || (isMountPoint (present) && ! holdsMountPoints (present)))
            return false;

        if (holdsMountPoints (present))
            return true;

        // Only missing names count: with /data/set an ordinary folder, a target
        // /data/set/media/USB matches at media.
        for (auto missing = path; linkTarget && missing != present; missing = missing.getParentDirectory())
            if (missing.getFileName() == "Volumes" || missing.getFileName() == "media" || missing.getFileName() == "mnt")
                return true;

        return false;
    }
}
