#include "engine/transaction/CarriedEntries.h"

#include "engine/common/PathText.h"
#include "engine/common/StopRequest.h"
#include "engine/files/ItemCopy.h"
#include "engine/files/PropertyList.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nativeInstaller
{
    PlacedFiles previouslyPlacedFiles (const juce::File& vst3Folder, const RecordReading& record, const HeldFolder& workFolder,
                                       const ManifestFiles& files)
    {
        return placedFiles (vst3Folder, record, [&]() -> std::optional<PayloadListing>
        {
            PayloadListing listing { files, {} };

            for (auto& file : files)
                if (struct stat info {}; ::fstatat (workFolder.descriptor, file.path.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                    listing.sizes[file.path] = (juce::int64) info.st_size;

            return listing;
        });
    }

    namespace
    {
        // An entry's path inside its item, as the file system holds it; empty for the item itself.
        std::string pathInside (const juce::File& entry, const juce::File& item)
        {
            const auto itemPath = bytesOfText (item.getFullPathName());
            const auto entryPath = bytesOfText (entry.getFullPathName());
            return entryPath.size() > itemPath.size() ? entryPath.substr (itemPath.size() + 1) : std::string();
        }

        // The folder at a path of folders below a held one, each opened without following a link; the
        // missing ones made with the installed mode when `make` is set.
        SystemFallible<FileDescriptor> openFolderPath (int folder, const std::string& path, bool make)
        {
            FileDescriptor current { ::fcntl (folder, F_DUPFD_CLOEXEC, 0) };
            size_t start = 0;

            if (! current.isOpen())
                return lastSystemError();

            while (start < path.size())
            {
                const auto end = std::min (path.find ('/', start), path.size());
                const auto name = path.substr (start, end - start);
                start = end + 1;

                const auto made = make && ::mkdirat (current.get(), name.c_str(), installedFolderMode) == 0;

                if (make && ! made && errno != EEXIST)
                    return lastSystemError();

                auto next = openFolderAt (current.get(), name.c_str());

                if (! next)
                    return next;

                current = std::move (*next);

                // The umask may have taken bits away from a folder just made.
                if (made && ::fchmod (current.get(), installedFolderMode) != 0)
                    return lastSystemError();
            }

            return current;
        }

        // The identifier that a bundle's Contents/Info.plist gives, read without following a link.
        std::optional<juce::String> bundleIdentifierOf (int bundle)
        {
            const auto contents = openFolderPath (bundle, "Contents", false);
            const FileDescriptor propertyList { contents ? ::openat (contents->get(), "Info.plist", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                                                         : -1 };
            const auto bytes = propertyList.isOpen() ? propertyListIn (propertyList.get()) : std::nullopt;
            return bytes ? propertyListString (*bytes, "CFBundleIdentifier") : std::nullopt;
        }

        // A bundle gives its user's entries only to a build of the same product: another product's bundle
        // at the item's name, or one that no longer says what it is, is kept aside whole.
        bool isBuildOfTheSameProduct (int previous, int stagedCopy)
        {
            const auto identifier = bundleIdentifierOf (stagedCopy);
            return ! identifier || bundleIdentifierOf (previous) == identifier;
        }

        SystemStep keepWhole (const ItemJudgement& judgement, CarriedEntries& carried)
        {
            carried.keptWhole.add (judgement.destination);
            return Done{};
        }

        // A stop request ends the carrying between entries.
        SystemStep stopped()
        {
            return SystemError { EINTR, {} };
        }

        SystemStep copyLink (int from, const char* name, int to)
        {
            std::vector<char> target (PATH_MAX + 1);
            const auto length = ::readlinkat (from, name, target.data(), target.size() - 1);

            if (length < 0)
                return lastSystemError();

            target[(size_t) length] = 0;

            if (::symlinkat (target.data(), to, name) != 0)
                return lastSystemError();

            return Done{};
        }

        // Where `noted` is set, what is copied is named among the carried entries; the entries inside a
        // folder copied whole are carried with it.
        SystemStep carryEntry (int from, int to, const std::string& name, const juce::File& entry, CarriedEntries& carried, bool noted);

        SystemStep carryContents (int from, int to, const std::string& name, const juce::File& folder, CarriedEntries& carried, bool noted)
        {
            const auto source = openFolderAt (from, name.c_str());

            if (! source)
                return source.failure();

            const auto target = openFolderAt (to, name.c_str());

            if (! target)
                return target.failure();

            for (auto& child : entryNames (source->get()))
                if (auto done = carryEntry (source->get(), target->get(), child, folder.getChildFile (textOfBytes (child)), carried, noted); ! done)
                    return done;

            return Done{};
        }

        // A file keeps the permissions the user gave it; a folder gets the installed mode, so that undoing
        // the run can always empty it.
        SystemStep copyEntry (int from, int to, const std::string& name, const struct stat& source, const juce::File& entry,
                              CarriedEntries& carried)
        {
            if (S_ISLNK (source.st_mode))
                return copyLink (from, name.c_str(), to);

            if (S_ISDIR (source.st_mode))
            {
                if (::mkdirat (to, name.c_str(), installedFolderMode) != 0 || ::fchmodat (to, name.c_str(), installedFolderMode, 0) != 0)
                    return lastSystemError();

                return carryContents (from, to, name, entry, carried, false);
            }

            auto copy = copyItem (from, textOfBytes (name), to, textOfBytes (name), {});

            if (! copy)
                return copy.failure();

            if (::fchmod (copy->get(), source.st_mode & 07777) != 0)
                return lastSystemError();

            return copy->close();
        }

        // Copies the entry at `name` in `from` to the same name in `to`, unless the new item holds that name:
        // a folder there is entered, anything else there replaces the user's entry.
        SystemStep carryEntry (int from, int to, const std::string& name, const juce::File& entry, CarriedEntries& carried, bool noted)
        {
            if (stopRequested())
                return stopped();

            struct stat source {}, there {};

            // One gone since it was judged has nothing left to carry.
            if (::fstatat (from, name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? SystemStep (Done{}) : SystemStep (lastSystemError());

            if (::fstatat (to, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            {
                if (S_ISDIR (source.st_mode) && S_ISDIR (there.st_mode))
                    return carryContents (from, to, name, entry, carried, noted);

                carried.replaced.add (entry);
                return Done{};
            }

            if (errno != ENOENT)
                return lastSystemError();

            if (auto copied = copyEntry (from, to, name, source, entry, carried); ! copied)
                return copied;

            if (noted)
                carried.entries.add (entry);

            return Done{};
        }

        // Carries one entry the judgement keeps, from its folder in the previous item to the same folder in
        // the staged copy.
        SystemStep carryKept (int previous, int stagedCopy, const juce::File& kept, const std::string& inside, CarriedEntries& carried)
        {
            const auto slash = inside.rfind ('/');
            const auto parent = slash == std::string::npos ? std::string() : inside.substr (0, slash);
            const auto from = openFolderPath (previous, parent, false);

            if (! from)
                return from.failure();

            const auto to = openFolderPath (stagedCopy, parent, true);

            if (! to)
                return to.failure();

            return carryEntry (from->get(), to->get(), inside.substr (slash == std::string::npos ? 0 : slash + 1), kept, carried, true);
        }
    }

    SystemStep carryUserEntries (const ItemJudgement& judgement, int destinationFolder, int stagedCopy, CarriedEntries& carried)
    {
        if (judgement.verdict != ItemVerdict::removedInPart && judgement.verdict != ItemVerdict::keptWhole)
            return Done{};

        const auto itemName = bytesOfText (judgement.destination.getFileName());
        struct stat item {};

        if (::fstatat (destinationFolder, itemName.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? SystemStep (Done{}) : SystemStep (lastSystemError (judgement.destination));

        // Another user's item, or one mounted there, is not the user's to carry: it is kept aside whole.
        if (! isOwnEntry (item) || isMountPoint (destinationFolder, itemName.c_str(), item))
            return keepWhole (judgement, carried);

        // An item that is a file is the new one's place whole.
        if (! S_ISDIR (item.st_mode))
        {
            carried.replaced.add (judgement.destination);
            return Done{};
        }

        const auto previous = openFolderAt (destinationFolder, itemName.c_str());

        if (! previous)
            return previous.failure();

        // Only the very item judged is carried from: what took its place since is kept aside whole.
        if (! (identityOfHeld (previous->get()) == judgedIdentity (judgement, judgement.destination))
            || ! isBuildOfTheSameProduct (previous->get(), stagedCopy))
            return keepWhole (judgement, carried);

        for (auto& kept : judgement.kept)
        {
            if (stopRequested())
                return stopped();

            const auto inside = pathInside (kept, judgement.destination);

            if (! inside.empty())
            {
                if (auto done = carryKept (previous->get(), stagedCopy, kept, inside, carried); ! done)
                    return done;

                continue;
            }

            for (auto& child : entryNames (previous->get()))
                if (auto done = carryEntry (previous->get(), stagedCopy, child, kept.getChildFile (textOfBytes (child)), carried, true); ! done)
                    return done;
        }

        return Done{};
    }
}
