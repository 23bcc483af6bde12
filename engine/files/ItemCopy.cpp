/*
 * Copies one file or a whole folder tree between two open parent folders. copyItem opens both
 * parents and hands the item to copyEntry, which looks at its type and passes it to copyFile or
 * copyFolder; copyFolder calls copyEntry again for the names inside. The path inside the item
 * travels along, so that copyFile can recognise the one executable. Copies start out private to
 * the running user and get their installed mode once their content is complete. The first failure
 * ends the walk.
 */
#include "engine/files/ItemCopy.h"

#include "engine/files/DiskFlush.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        // Where the kernel cannot copy between these two files (an older kernel, some file systems, any
        // system but Linux), the data goes through a buffer instead.
        bool copyThroughBuffer (int from, int to)
        {
            std::vector<char> buffer (1 << 18);

            for (;;)
            {
                auto got = ::read (from, buffer.data(), buffer.size());

                if (got == 0)
                    return true;

                if (got < 0)
                    return false;

                // write may take less than it was offered: of 1000 bytes read it may take 600, and
                // the next pass then offers the 400 from offset 600.
                for (ssize_t written = 0; written < got;)
                {
                    auto put = ::write (to, buffer.data() + written, (size_t) (got - written));

                    if (put <= 0)
                        return false;

                    written += put;
                }
            }
        }

        bool copyData (int from, int to, off_t size)
        {
           #if JUCE_LINUX
            // With null offsets the kernel moves both files' own positions on, so each pass
            // continues where the last one ended. An empty file needs no pass and succeeds at
            // once.
            for (off_t copied = 0; copied < size;)
            {
                auto moved = ::copy_file_range (from, nullptr, to, nullptr, (size_t) (size - copied), 0);

                // The buffer takes over only while nothing has been copied, when both files still
                // stand at their start. The same errors later on count as a failed copy.
                if (moved < 0 && copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                    return copyThroughBuffer (from, to);

                // Zero means that the source ended before the size copyFile measured, so a file
                // shortened meanwhile fails instead of giving a short copy.
                if (moved <= 0)
                    return false;

                copied += moved;
            }

            return true;
           #else
            juce::ignoreUnused (size);
            return copyThroughBuffer (from, to);
           #endif
        }

        // Gives an open copy its mode. Where the file system cannot store modes (exFAT, some FUSE file
        // systems) and refuses, the mode it shows does, as long as it lets everyone read, and run what
        // must run.
        bool setMode (int fileDescriptor, mode_t mode)
        {
            // Only the read and run bits count in the fallback. For 0644 they are 0444, so a file
            // shown as 0755 passes; for 0755 they are 0555, so a file shown as 0644 fails.
            struct stat info {};

            return ::fchmod (fileDescriptor, mode) == 0
                || (::fstat (fileDescriptor, &info) == 0 && (info.st_mode & mode & 0555) == (mode & 0555));
        }

        // One entry of a source folder and where its copy goes, both folders open; the item's own copy is
        // named otherwise than its source, the entries inside it alike.
        struct Entry
        {
            int sourceFolder;
            // Borrowed, like the descriptors: whoever builds an Entry keeps the names alive and
            // the folders open until copyEntry returns.
            const char* sourceName;
            int targetFolder;
            const char* targetName;
            juce::String pathInItem;
        };

        bool copyEntry (const Entry& entry, const juce::String& executable);

        bool copyFile (const Entry& entry, const juce::String& executable)
        {
            FileDescriptor from { ::openat (entry.sourceFolder, entry.sourceName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) };
            struct stat info {};

            // copyEntry judged the name; this judges what was really opened, which may have been
            // exchanged in between.
            if (! from.isOpen() || ::fstat (from.get(), &info) != 0 || ! S_ISREG (info.st_mode))
                return false;

            // O_EXCL makes an existing target a failure instead of overwriting it.
            FileDescriptor to { ::openat (entry.targetFolder, entry.targetName,
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };
            // An item that is itself a file has an empty path inside the item. Without the first
            // test it would match an empty `executable` and be made runnable.
            const auto isExecutable = executable.isNotEmpty() && entry.pathInItem == executable;
            const auto mode = isExecutable ? installedExecutableMode : installedFileMode;

            if (! to.isOpen() || ! copyData (from.get(), to.get(), info.st_size) || ! setMode (to.get(), (mode_t) mode))
                return false;

            startWriteBack (to.get());
            return to.close();
        }

        bool copyFolder (const Entry& entry, const juce::String& executable)
        {
            FileDescriptor from { openFolderAt (entry.sourceFolder, entry.sourceName) };

            if (! from.isOpen() || ::mkdirat (entry.targetFolder, entry.targetName, 0700) != 0)
                return false;

            // mkdirat gives no descriptor, so the new folder is opened by its name, though not
            // when a link has taken its place.
            FileDescriptor to { openFolderAt (entry.targetFolder, entry.targetName) };

            if (! to.isOpen())
                return false;

            for (auto& name : entryNames (from.get()))
            {
                // Entries directly in the item go by their bare name, deeper ones by the joined
                // path: "Contents", then "Contents/MacOS". `executable` has to be written the same
                // way.
                const auto pathInItem = entry.pathInItem.isEmpty() ? juce::String (name) : entry.pathInItem + "/" + name;

                if (! copyEntry ({ from.get(), name.c_str(), to.get(), name.c_str(), pathInItem }, executable))
                    return false;
            }

            // Set last: until then 0700 keeps other users out of a folder that is still being
            // filled.
            return setMode (to.get(), installedFolderMode);
        }

        bool copyEntry (const Entry& entry, const juce::String& executable)
        {
            struct stat info {};

            if (::fstatat (entry.sourceFolder, entry.sourceName, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return false;

            if (S_ISDIR (info.st_mode))
                return copyFolder (entry, executable);

            // A link, socket or device is neither folder nor regular file, and a single one inside
            // the item fails the whole copy.
            return S_ISREG (info.st_mode) && copyFile (entry, executable);
        }

    }

    bool copyItem (int sourceFolder, const juce::String& sourcePath, const juce::File& target, const juce::String& executable)
    {
        // "a/b/c" splits into the parent "a/b" and the name "c". upToLastOccurrenceOf returns the
        // whole text when there is no slash, so that case is tested first and the parent becomes
        // ".", the held folder itself.
        const auto sourceParentPath = sourcePath.containsChar ('/') ? sourcePath.upToLastOccurrenceOf ("/", false, false) : juce::String();
        const auto sourceName = sourcePath.fromLastOccurrenceOf ("/", false, false);
        const FileDescriptor sourceParent { ::openat (sourceFolder, sourceParentPath.isEmpty() ? "." : sourceParentPath.toRawUTF8(),
                                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
        const FileDescriptor targetParent { ::open (target.getParentDirectory().getFullPathName().toRawUTF8(),
                                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC) };

        // The text from getFileName() is a temporary that lives until the end of this full
        // expression, so the pointer to it holds for the whole copy.
        return sourceParent.isOpen() && targetParent.isOpen()
            && copyEntry ({ sourceParent.get(), sourceName.toRawUTF8(), targetParent.get(), target.getFileName().toRawUTF8(), {} },
                          executable);
    }
}
