/*
 * Finds what a folder tree holds beyond an expected set of paths. One function expands files into
 * that set, and the other walks the tree depth first against it, stopping at the first mismatch or
 * failed call.
 */
#include "engine/transaction/UnaccountedEntries.h"

#include "engine/common/PathText.h"
#include "engine/files/FolderEntries.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace nativeInstaller
{
    std::set<juce::String> listedEntries (const juce::Array<juce::File>& files, const juce::Array<juce::File>& tops)
    {
        std::set<juce::String> listed;

        // With the top /a/P, the file /a/P/C/x adds itself and /a/P/C, but not /a/P. Under no top,
        // the climb ends at the root, which is its own parent.
        for (auto& file : files)
            for (auto entry = file; ! tops.contains (entry) && entry.getParentDirectory() != entry; entry = entry.getParentDirectory())
                listed.insert (entry.getFullPathName());

        return listed;
    }

    std::optional<Unaccounted> firstUnaccounted (int folderDescriptor, const juce::File& folder, const std::set<juce::String>& listed,
                                                 const std::set<juce::String>& carried)
    {
        for (auto& name : entryNames (folderDescriptor))
        {
            const auto entry = folder.getChildFile (textOfBytes (name));
            struct stat info {};

            if (listed.count (entry.getFullPathName()) == 0)
                return Unaccounted { entry, std::nullopt };

            // Reached only for listed paths, so a carried entry must be in both sets to be passed
            // over with its contents.
            if (carried.count (entry.getFullPathName()) != 0)
                continue;

            // A link is judged as itself, so one that points to a folder is not descended into.
            if (::fstatat (folderDescriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return Unaccounted { entry, lastSystemError (entry) };

            if (! S_ISDIR (info.st_mode))
                continue;

            const auto inner = openFolderAt (folderDescriptor, name.c_str());

            if (! inner)
                return Unaccounted { entry, SystemError { inner.failure().number, entry } };

            if (auto unaccounted = firstUnaccounted (inner->get(), entry, listed, carried))
                return unaccounted;
        }

        return std::nullopt;
    }
}
