#include "engine/operations/Verification.h"

#include "engine/common/InstallationScope.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FileDigest.h"
#include "engine/common/ParallelTasks.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/common/StopRequest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace nativeInstaller
{
    namespace
    {
        std::string bytesOf (const juce::File& file)
        {
            return bytesOfText (file.getFullPathName());
        }

        // A path as the engine holds it, each byte that is not UTF-8 held as PathText.h says.
        juce::File fileOf (const std::string& bytes)
        {
            return juce::File (textOfBytes (bytes));
        }

        // Gives "/a" for "/a/b", and "/" for "/a" or a path without a slash, so a loop that climbs
        // with it always ends at "/".
        std::string parentOf (const std::string& path)
        {
            const auto slash = path.find_last_of ('/');
            return slash == std::string::npos || slash == 0 ? std::string ("/") : path.substr (0, slash);
        }

        // An installed file that the manifest lists, with what it should hold.
        struct ListedFile
        {
            juce::File file;
            juce::String sha256;
            // -1 when the listing has no size for the file.
            juce::int64 size;
            bool pluginExecutable;
        };

        // What was seen of one listed file.
        enum class Seen
        {
            whole,           // a regular file of the right size and digest
            missing,
            changed,         // another kind of entry, another size or another digest
            unsearchable,    // a folder on the way to it cannot be searched: `folder` says which
            unreadable,      // it is there and cannot be read
            stopped          // a stop request came while it was read
        };

        // The defaults allow a vector of states to be built before any file was looked at.
        // `executable` is also true where the permissions were not seen, so that no second finding
        // comes of them.
        struct FileState
        {
            FileState (Seen what = Seen::whole, bool executable = true, std::string unsearchable = {})
                : seen (what), executableByAll (executable), folder (std::move (unsearchable)) {}

            Seen seen;
            bool executableByAll;
            std::string folder;
        };

        // The nearest folder above the path that can be looked at: the one that cannot be searched.
        std::string unsearchableFolderAbove (const std::string& path)
        {
            // A folder can be looked at when those above it can be searched, so the first success
            // on the way up is the folder that blocks. For "/a/b/c/f" with "/a/b" closed, "/a/b/c"
            // fails and "/a/b" is returned.
            struct stat info {};

            for (auto folder = parentOf (path); folder != "/"; folder = parentOf (folder))
                if (::lstat (folder.c_str(), &info) == 0)
                    return folder;

            return "/";
        }

        FileState look (const ListedFile& listed)
        {
            const auto path = bytesOf (listed.file);
            struct stat info {};

            if (::lstat (path.c_str(), &info) != 0)
            {
                if (errno == ENOENT || errno == ENOTDIR)
                    return { Seen::missing };

                if (errno == EACCES)
                    return { Seen::unsearchable, true, unsearchableFolderAbove (path) };

                return { Seen::unreadable };
            }

            if (! S_ISREG (info.st_mode))
                return { Seen::changed, true };

            const auto executable = (info.st_mode & 0111) == 0111;

            if ((juce::int64) info.st_size != listed.size)
                return { Seen::changed, executable };

            // Never through a link, never waiting on a FIFO or a device that took the file's place since.
            FileDescriptor file { ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC) };

            if (! file.isOpen())
            {
                if (errno == ELOOP || errno == ENXIO || errno == EWOULDBLOCK)
                    return { Seen::changed, executable };

                return { errno == ENOENT ? Seen::missing : Seen::unreadable, executable };
            }

            if (::fstat (file.get(), &info) != 0)
                return { Seen::unreadable, executable };

            if (! S_ISREG (info.st_mode) || (juce::int64) info.st_size != listed.size)
                return { Seen::changed, executable };

            const auto digest = descriptorDigest (file.get(), [] { return ! stopRequested(); });

            if (! digest || digest->isEmpty())
                return { stopRequested() ? Seen::stopped : Seen::unreadable, executable };

            return { *digest == listed.sha256 ? Seen::whole : Seen::changed, executable };
        }

        // What lstat says of an entry: 0 when it is not there, or cannot be looked at.
        mode_t typeOf (const std::string& path)
        {
            struct stat info {};
            return ::lstat (path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
        }

        // Only ENOENT counts as absent. After EACCES the answer is true, so that checkItem reports
        // the item as unreadable and not as missing.
        bool isPresentEntry (const std::string& path)
        {
            struct stat info {};
            return ::lstat (path.c_str(), &info) == 0 || errno != ENOENT;
        }

        class InstallationCheck
        {
        public:
            InstallationCheck (const PayloadListing& listing, const juce::File& vst3Folder)
            {
                const auto home = itemsRoot();

                for (auto& destination : payloadLayout::destinationsOf (vst3Folder, home))
                    destinations.push_back (bytesOf (destination));

                for (auto& file : listing.files)
                {
                    const auto size = listing.sizes.find (file.path);
                    listed[indexOfItemHolding (file.path)].add ({ payloadLayout::installedFile (file.path, vst3Folder, home),
                                                                  file.sha256,
                                                                  size == listing.sizes.end() ? -1 : size->second,
                                                                  payloadLayout::isPluginExecutable (file.path) });
                }
            }

            Fallible<Findings, VerificationFailure> run()
            {
                lookAtFiles();

                // Tasks skipped by a stop leave their state at the default `whole`, so the states
                // must not be read after one.
                if (stopRequested())
                    return VerificationStep::stopRequested;

                for (size_t i = 0; i < payloadLayout::items.size(); ++i)
                    checkItem (i);

                // A file whose reading was stopped gives no finding, so the list could look better
                // than the disk; it is dropped here.
                if (stopRequested())
                    return VerificationStep::stopRequested;

                return findings;
            }

        private:
            // Each file that includes the table has a copy of it, so the item is found by its path.
            static size_t indexOfItemHolding (const juce::String& path)
            {
                const juce::String payloadPath (payloadLayout::itemHolding (path)->payloadPath);
                size_t index = 0;

                // Compared as text, because the pointers differ between copies of the table. The
                // loop has no bound of its own: it ends because the path came from a row of that
                // table.
                while (payloadPath != payloadLayout::items[index].payloadPath)
                    ++index;

                return index;
            }

            // typeOf does not follow links, so a link to a folder is not a folder item in place.
            // For a file item any entry will do, and look() then judges its kind.
            bool itemIsInPlace (size_t index) const
            {
                const auto type = typeOf (destinations[index]);
                return payloadLayout::items[index].kind == payloadLayout::Kind::folder ? type == S_IFDIR : type != 0;
            }

            // Every listed file of an item in place, several at once. A stop request ends the wait at once,
            // even while a slow drive holds a read: the readers then finish on their own, with copies of
            // what they look at, and nothing they find is used.
            void lookAtFiles()
            {
                struct Looking
                {
                    std::vector<ListedFile> files;
                    std::vector<FileState> results;
                };

                auto looking = std::make_shared<Looking>();
                std::vector<const ListedFile*> toLook;

                for (size_t i = 0; i < listed.size(); ++i)
                    if (itemIsInPlace (i))
                        for (auto& file : listed[i])
                        {
                            toLook.push_back (&file);
                            looking->files.push_back (file);
                        }

                looking->results.resize (toLook.size());

                const auto finished = runTasksUnlessStopped ((int) toLook.size(), [looking] (int index)
                {
                    looking->results[(size_t) index] = look (looking->files[(size_t) index]);
                    return true;
                });

                if (! finished)
                    return;

                for (size_t i = 0; i < toLook.size(); ++i)
                    states[toLook[i]] = looking->results[i];
            }

            void checkItem (size_t index)
            {
                const auto& destination = destinations[index];

                if (! isPresentEntry (destination))
                    return add (FindingKind::missing, destination);

                if (typeOf (destination) == 0)
                    return addUnreadable (errno == EACCES ? unsearchableFolderAbove (destination) : destination);

                if (! itemIsInPlace (index))
                    return add (FindingKind::changed, destination);

                for (auto& file : listed[index])
                    checkFile (file);

                if (payloadLayout::items[index].kind == payloadLayout::Kind::folder)
                    findUnexpected (destination, foldersHolding (listed[index], destination), listedPaths (listed[index]));

                if (installationScope() == Scope::allUsers)
                    findUnprotected (index);
            }

            // What the hosts of every user load must be root's alone: whoever owns a placed entry, or may
            // write to it, can replace the plug-in once it is installed.
            void findUnprotected (size_t index)
            {
                auto placed = foldersHolding (listed[index], destinations[index]);
                placed.insert (destinations[index]);

                for (auto& file : listed[index])
                    placed.insert (bytesOf (file.file));

                for (auto& path : placed)
                    if (isUnprotected (path))
                        add (FindingKind::notProtected, path);
            }

            // A link's own mode means nothing; what is not there or cannot be looked at is a finding already.
            static bool isUnprotected (const std::string& path)
            {
                struct stat info {};

                if (::lstat (path.c_str(), &info) != 0)
                    return false;

                return info.st_uid != 0 || (! S_ISLNK (info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0);
            }

            void checkFile (const ListedFile& listedFile)
            {
                const auto path = bytesOf (listedFile.file);
                // Found by the address of the ListedFile, so the caller must pass the element in
                // `listed` itself and not a copy.
                const auto& state = states[&listedFile];

                switch (state.seen)
                {
                    case Seen::missing:       return add (FindingKind::missing, path);
                    case Seen::unsearchable:  return addUnreadable (state.folder);
                    case Seen::unreadable:    return addUnreadable (path);
                    case Seen::stopped:       return;
                    // Goes on to the permission test, unlike the cases above: a plugin executable
                    // with another digest and mode 0644 gives both changed and notExecutable.
                    case Seen::changed:       add (FindingKind::changed, path); break;
                    case Seen::whole:         break;
                }

                if (listedFile.pluginExecutable && typeOf (path) == S_IFREG && ! state.executableByAll)
                    add (FindingKind::notExecutable, path);
            }

            // Every entry below the folder that is neither a listed file nor a folder on the way to one; an
            // unexpected folder is one finding, whatever it holds. Where such a folder belongs, anything
            // else (a file, a link to a folder) has changed. A folder that cannot be read is a finding.
            void findUnexpected (const std::string& folder, const std::set<std::string>& folders, const std::set<std::string>& files)
            {
                std::vector<std::string> entries;

                if (! readFolder (folder, entries))
                    return addUnreadable (folder);

                for (auto& entry : entries)
                {
                    // checkFile has already judged the listed files, whatever kind of entry is
                    // there now.
                    if (files.count (entry) != 0)
                        continue;

                    // An unlisted folder with a hundred files is one finding, as it is not
                    // entered. A folder on the way to a listed file is entered, so that a stray
                    // entry beside that file is found.
                    if (folders.count (entry) == 0)
                        add (FindingKind::unexpected, entry);
                    else if (typeOf (entry) == S_IFDIR)
                        findUnexpected (entry, folders, files);
                    else
                        add (FindingKind::changed, entry);
                }
            }

            // The entries of a folder as their bytes, sorted, without following links.
            static bool readFolder (const std::string& folder, std::vector<std::string>& entries)
            {
                // O_NOFOLLOW refuses a link that has taken the folder's place, and O_NONBLOCK
                // keeps the open from waiting on a special file.
                const int descriptor = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

                if (descriptor < 0)
                    return false;

                auto* stream = ::fdopendir (descriptor);

                // A successful fdopendir takes over the descriptor, which closedir then closes;
                // only on failure does it have to be closed here.
                if (stream == nullptr)
                {
                    ::close (descriptor);
                    return false;
                }

                // readdir returns null both at the end and on an error, and only errno tells the
                // two apart, so it is cleared first.
                errno = 0;

                while (auto* entry = ::readdir (stream))
                {
                    const std::string name (entry->d_name);

                    if (name != "." && name != "..")
                        entries.push_back (folder + "/" + name);
                }

                // Read before closedir, which may set errno itself.
                const auto failed = errno != 0;
                ::closedir (stream);
                // readdir has no order of its own; sorting gives the findings the same order on
                // each run.
                std::sort (entries.begin(), entries.end());
                return ! failed;
            }

            // The paths are compared as bytes with those that readFolder builds from the item's
            // destination, so both must be written the same way.
            static std::set<std::string> listedPaths (const juce::Array<ListedFile>& files)
            {
                std::set<std::string> paths;

                for (auto& file : files)
                    paths.insert (bytesOf (file.file));

                return paths;
            }

            // The folders between an item's top and its listed files.
            static std::set<std::string> foldersHolding (const juce::Array<ListedFile>& files, const std::string& top)
            {
                // The top itself is not included, as it is not a child of itself. For top "/t" and
                // file "/t/a/b/f" the set holds "/t/a/b" and "/t/a".
                std::set<std::string> folders;
                const auto topFile = fileOf (top);

                for (auto& file : files)
                    for (auto folder = file.file.getParentDirectory(); folder.isAChildOf (topFile); folder = folder.getParentDirectory())
                        folders.insert (bytesOf (folder));

                return folders;
            }

            // Keeps the bytes beside the File, since the File may hold only the escaped form of
            // the path.
            void add (FindingKind kind, const std::string& path)
            {
                findings.add ({ kind, fileOf (path), path });
            }

            // A folder is named once, however many files lie below it.
            void addUnreadable (const std::string& path)
            {
                if (reportedUnreadable.insert (path).second)
                    add (FindingKind::unreadable, path);
            }

            // destinations[i], listed[i] and payloadLayout::items[i] belong to the same item.
            std::vector<std::string> destinations;
            std::array<juce::Array<ListedFile>, payloadLayout::items.size()> listed;
            // The keys point into `listed`, which must not change after the constructor.
            std::map<const ListedFile*, FileState> states;
            std::set<std::string> reportedUnreadable;
            Findings findings;
        };
    }

    juce::String findingName (FindingKind kind)
    {
        switch (kind)
        {
            case FindingKind::missing:        return "missing";
            case FindingKind::changed:        return "changed";
            case FindingKind::notExecutable:  return "notExecutable";
            case FindingKind::unexpected:     return "unexpected";
            case FindingKind::unreadable:     return "unreadable";
            case FindingKind::notProtected:   return "notProtected";
        }

        return {};
    }

    juce::String stepName (VerificationStep step)
    {
        switch (step)
        {
            case VerificationStep::runNotStarted:   return "runNotStarted";
            case VerificationStep::archiveRefused:  return "archiveRefused";
            case VerificationStep::stopRequested:   return "stopRequested";
        }

        return {};
    }

    juce::String findingLine (const Finding& finding)
    {
        return pathLine (findingName (finding.kind), finding.bytes.empty() ? bytesOf (finding.file) : finding.bytes);
    }

    Fallible<Findings, VerificationFailure> verifyInstallation (ArchiveBytes archive, const juce::File& vst3Folder,
                                                                juce::RelativeTime lockPatience)
    {
        const LockedRun run { lockPatience };

        if (! run.start())
            return run.start().failure();

        return verifyHolding (archive, vst3Folder);
    }

    Fallible<Findings, VerificationFailure> verifyHolding (ArchiveBytes archive, const juce::File& vst3Folder)
    {
        // The archive is read by the installation's own rules, so a payload that an installation would
        // refuse is refused here too; its manifest and sizes are read in memory.
        const auto listing = readPayloadListing (archive);

        if (! listing)
            return VerificationStep::archiveRefused;

        if (stopRequested())
            return VerificationStep::stopRequested;

        return InstallationCheck (*listing, vst3Folder).run();
    }
}
