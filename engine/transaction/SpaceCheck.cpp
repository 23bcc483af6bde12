#include "engine/transaction/SpaceCheck.h"

#include "engine/common/RunLog.h"
#include "engine/files/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#if JUCE_LINUX
 #include <linux/fs.h>
 #include <sys/ioctl.h>
#endif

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

        juce::int64 roundedUp (juce::int64 bytes, juce::int64 blockSize)
        {
            return bytes <= 0 ? 0 : (bytes + blockSize - 1) / blockSize * blockSize;
        }

        // What a new entry takes in its folder's blocks, at most: ext4's record of a name of up to 48 bytes,
        // rounded up generously for longer ones.
        constexpr juce::int64 bytesPerFolderEntry = 64;

        // Blocks that the file system's metadata may take beyond the files' own: one per 512 data blocks
        // (ext4's extent tree and ext2/3's indirect blocks take far fewer), and a fixed few for what else the
        // run writes on the disk while it installs (the lock, the log, the folder that holds the work).
        constexpr juce::int64 dataBlocksPerMetadataBlock = 512;
        constexpr juce::int64 spareBlocks = 16;
        constexpr juce::int64 spareEntries = 8;
    }

    SystemFallible<FileSystemRoom> roomFor (const juce::File& folder)
    {
        struct stat info {};
        struct statvfs space {};
        FileSystemRoom room;
        const auto asked = nearestExistingAncestor (folder, info);

        if (::statvfs (asked.getFullPathName().toRawUTF8(), &space) != 0)
            return lastSystemError (asked);

        room.blockSize = space.f_frsize > 0 ? (juce::int64) space.f_frsize : 4096;
        room.bytesFree = (juce::int64) space.f_bavail * room.blockSize;
        room.entriesFree = space.f_files > 0 ? (juce::int64) space.f_favail : -1;
        return room;
    }

    namespace
    {
        // Where the file system cannot be asked, nothing is known to be free, and its blocks are taken to
        // be of the common size.
        FileSystemRoom knownRoomFor (const juce::File& folder)
        {
            const auto room = roomFor (folder);
            return room ? *room : FileSystemRoom {};
        }
    }

    juce::int64 freeBytesFor (const juce::File& folder)
    {
        return knownRoomFor (folder).bytesFree;
    }

    bool onOneFileSystem (const juce::File& first, const juce::File& second)
    {
        return fileSystemOf (first) == fileSystemOf (second);
    }

    bool copiesShareBlocks (int folderDescriptor)
    {
       #if JUCE_LINUX
        constexpr auto originalName = "blocks-shared.original", copyName = "blocks-shared.copy";
        const FileDescriptor original { ::openat (folderDescriptor, originalName, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };
        const FileDescriptor copy { ::openat (folderDescriptor, copyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };
        const auto shared = original.isOpen() && copy.isOpen() && ::ioctl (copy.get(), FICLONE, original.get()) == 0;

        if (original.isOpen())
            ::unlinkat (folderDescriptor, originalName, 0);

        if (copy.isOpen())
            ::unlinkat (folderDescriptor, copyName, 0);

        return shared;
       #else
        juce::ignoreUnused (folderDescriptor);
        return false;
       #endif
    }

    SpaceTaken spaceTakenOn (const juce::File& folder, const juce::Array<SpaceNeed>& needs)
    {
        const auto blockSize = knownRoomFor (folder).blockSize;
        const auto device = fileSystemOf (folder);
        juce::int64 bytes = 0, dataBlocks = 0, entries = 0, folders = 0, any = 0;

        for (auto& need : needs)
        {
            if (fileSystemOf (need.folder) != device)
                continue;

            ++any;
            bytes += need.bytes + (juce::int64) need.files * blockSize;

            for (auto size : need.fileSizes)
            {
                const auto rounded = roundedUp (size, blockSize);
                bytes += rounded;
                dataBlocks += rounded / blockSize;
            }

            entries += need.files + (juce::int64) need.fileSizes.size() + need.folders;
            folders += need.folders;
        }

        if (any == 0)
            return {};

        bytes += folders * blockSize;
        bytes += roundedUp (entries * bytesPerFolderEntry, blockSize);
        bytes += (dataBlocks / dataBlocksPerMetadataBlock + spareBlocks) * blockSize;
        return { juce::jmax ((juce::int64) 0, bytes), entries + spareEntries };
    }

    juce::int64 bytesNeededOn (const juce::File& folder, const juce::Array<SpaceNeed>& needs)
    {
        return spaceTakenOn (folder, needs).bytes;
    }

    FallibleStep<SpaceShortfall> checkSpace (const juce::Array<SpaceNeed>& needs)
    {
        std::set<dev_t> checked;

        for (auto& need : needs)
        {
            if (! checked.insert (fileSystemOf (need.folder)).second)
                continue;

            const auto taken = spaceTakenOn (need.folder, needs);
            const auto room = knownRoomFor (need.folder);

            logStep ("space checked: " + juce::String (taken.bytes) + " bytes and " + juce::String (taken.entries)
                     + " entries needed, " + juce::String (room.bytesFree) + " bytes and "
                     + (room.entriesFree < 0 ? juce::String ("uncounted") : juce::String (room.entriesFree))
                     + " entries free on the file system of " + need.folder.getFullPathName());

            if (room.entriesFree >= 0 && taken.entries > room.entriesFree)
                return SpaceShortfall { need.folder, taken.bytes, room.bytesFree, true, taken.entries, room.entriesFree };

            if (room.bytesFree >= 0 && taken.bytes > room.bytesFree)
                return SpaceShortfall { need.folder, taken.bytes, room.bytesFree };
        }

        return Done{};
    }
}
