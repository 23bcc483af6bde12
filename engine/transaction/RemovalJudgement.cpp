/*
 * Sorts what is found at the installed items' places into what a removal may take and what stays,
 * without changing the disk. The expected files come from the installation record or, failing
 * that, from a payload listing. A walk then builds a tree of entries for an item, with "kept" as
 * the starting answer for an entry until its owner, file system, type, path and size speak for
 * removal. Digests are read after the walk, and the verdicts are worked out from the leaves up.
 * The resulting lists and identities are finally turned into in-place deletions, which need the
 * same map of placed files that the judging used.
 */
#include "engine/transaction/RemovalJudgement.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/PathText.h"
#include "engine/common/ParallelTasks.h"
#include "engine/common/StopRequest.h"
#include "engine/files/ExactFile.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"
#include "engine/payload/PayloadLayout.h"

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace nativeInstaller
{
    PlacedFiles placedFiles (const juce::File& vst3Folder, const RecordReading& record,
                             const std::function<std::optional<PayloadListing>()>& listing)
    {
        // Stays empty when neither source has an answer; no folder then counts as made by an
        // installation, and what is found at the items' places is kept, links of this user aside.
        PlacedFiles placed;

        if (record.record && record.record->vst3Folder == vst3Folder)
        {
            for (auto& file : record.record->files)
                placed[file.file.getFullPathName()] = { file.size, file.sha256 };

            // Returns even when the record lists no files, so a matching record is never mixed
            // with the listing, and the listing is not asked for.
            return placed;
        }

        const auto home = itemsRoot();

        if (const auto manifest = listing())
        {
            for (auto& file : manifest->files)
            {
                // A file the manifest gives no size for is left out of the map, so it counts as
                // not placed and stays on the disk.
                const auto size = manifest->sizes.find (file.path);

                if (size != manifest->sizes.end())
                    placed[payloadLayout::installedFile (file.path, vst3Folder, home).getFullPathName()] = { size->second, file.sha256 };
            }
        }

        return placed;
    }

    namespace
    {
        // One entry inside an item as the walk found it.
        struct Entry
        {
            enum class Kind { placedFile, ownFolder, link, kept };

            explicit Entry (const juce::File& entryFile, Kind entryKind = Kind::kept) : file (entryFile), kind (entryKind) {}

            juce::File file;
            Kind kind = Kind::kept;
            // Set from the status the walk saw. It stays empty for an entry whose status could not
            // be read and for a mount point.
            std::optional<EntryIdentity> identity;
            // Points into the caller's map, which must outlive the tree; set only for a
            // placedFile.
            const PlacedFile* placed = nullptr;
            std::vector<Entry> children;

            // Filled in once the digests are known.
            bool matches = false;
            // Written by the task that reads this file's digest and passed on once the tasks are
            // over, so that tasks do not share a failure.
            std::optional<SystemError> readError;
            bool removesAny = false;
            bool keepsAny = false;
        };

        // A name as read from a folder, its bytes that are not UTF-8 held as PathText.h says; such a name
        // is never a placed file, so it is only ever kept, and its report names its bytes.
        juce::File childOf (const juce::File& folder, const std::string& name, bool& heldExactly)
        {
            const auto path = bytesOfText (folder.getFullPathName()) + "/" + name;
            // The whole path is checked, not just the name. When this is false, look() returns
            // before it searches the placed files, since the text no longer equals the bytes on
            // the disk.
            heldExactly = juce::CharPointer_UTF8::isValidString (path.data(), (int) path.size());
            return juce::File (textOfBytes (path));
        }

        class Judgement
        {
        public:
            // Does the whole walk. For a placed file /a/b/c/f the loop adds /a/b/c, /a/b and /a,
            // and stops short of the root; a second file /a/b/g ends at /a/b, because a folder
            // already in the set has brought its parents with it.
            Judgement (const juce::File& vst3Folder, const PlacedFiles& placedFiles, JudgedItems judged) : placed (placedFiles)
            {
                // The folders that hold placed files are the ones an installation made.
                for (auto& [path, file] : placed)
                    for (auto folder = juce::File (path).getParentDirectory(); folder.getParentDirectory() != folder;
                         folder = folder.getParentDirectory())
                        if (! madeFolders.insert (folder.getFullPathName()).second)
                            break;

                const auto destinations = payloadLayout::destinationsOf (vst3Folder, itemsRoot());
                // The bundle alone means the first destination, so this relies on the order in
                // which destinationsOf lists them.
                const auto itemCount = judged == JudgedItems::all ? destinations.size() : 1;

                for (int i = 0; i < itemCount; ++i)
                {
                    const auto& destination = destinations.getReference (i);

                    if (stopRequested())
                    {
                        // The item gets no entry and so the verdict "absent"; the noted EINTR is
                        // what tells a stopped walk from an item that is not there.
                        noteFailure ({ EINTR, destination });
                        items.push_back ({ destination, std::nullopt });
                    }
                    else
                    {
                        walkItem (destination);
                    }
                }
            }

            RemovalJudgements settle()
            {
                // Must come before judge(): until the digests are read, matches is false and every
                // placed file would count as kept.
                readDigests();
                RemovalJudgements judgements;

                for (auto& [destination, root] : items)
                    judgements.items.add (judge (destination, root));

                judgements.unreadable = firstFailure;
                return judgements;
            }

        private:
            void walkItem (const juce::File& destination)
            {
                const auto path = destination.getFullPathName();
                struct stat info {}, folder {};

                // lstat looks at a link itself rather than at its target, which the link case
                // below depends on.
                if (::lstat (path.toRawUTF8(), &info) != 0)
                {
                    if (errno == ENOENT)
                        return items.push_back ({ destination, std::nullopt });

                    return items.push_back ({ destination, couldNotLook (lastSystemError (destination)) });
                }

                // The item's folder may be a link to another drive: the item's file system is where it leads.
                if (::stat (destination.getParentDirectory().getFullPathName().toRawUTF8(), &folder) != 0)
                    return items.push_back ({ destination, couldNotLook (lastSystemError (destination.getParentDirectory())) });

                // Set anew for each item before look() runs, since look() compares every entry
                // with it and two items may lie on different drives.
                device = folder.st_dev;

                // A link at an item's place is the user's item like any other, removed as a link.
                if (S_ISLNK (info.st_mode) && isOwnEntry (info))
                {
                    // Handled here and not in look(), which has no case for links: a link deeper
                    // inside an item is kept, and so is another user's link at the item's own
                    // place.
                    Entry link { destination, Entry::Kind::link };
                    link.identity = identityOfStatus (info);
                    return items.push_back ({ destination, link });
                }

                items.push_back ({ destination, look (destination, info, true) });
            }

            Entry look (const juce::File& file, const struct stat& info, bool heldExactly)
            {
                // The entry starts as kept, so each early return below leaves it with the user.
                Entry entry { file };
                entry.identity = identityOfStatus (info);
                const auto path = file.getFullPathName();

                if (! heldExactly || info.st_dev != device || ! isOwnEntry (info))
                    return entry;

                if (S_ISREG (info.st_mode))
                {
                    // The size is compared first because it costs no reading: a file placed with
                    // 100 bytes that now has 120 is kept without its digest being computed.
                    const auto found = placed.find (path);

                    if (found != placed.end() && found->second.size == (juce::int64) info.st_size)
                    {
                        // Provisional: the size fits, but the file is given up only if
                        // readDigests() sets matches.
                        entry.kind = Entry::Kind::placedFile;
                        entry.placed = &found->second;
                    }

                    return entry;
                }

                // A folder the installation did not make is not opened at all. One whose walk
                // fails loses the children found so far, so that it is kept as one entry and none
                // of its files are judged for deletion.
                if (S_ISDIR (info.st_mode) && madeFolders.count (path) != 0 && lookInside (entry))
                    entry.kind = Entry::Kind::ownFolder;
                else
                    entry.children.clear();

                return entry;
            }

            // An entry that could not be looked at is kept; the first such failure is remembered.
            Entry couldNotLook (const SystemError& error)
            {
                noteFailure (error);
                return Entry { error.path };
            }

            void noteFailure (const SystemError& error)
            {
                // Later failures are dropped. Those of the walk come before those of the digests,
                // because the digests are read afterwards.
                if (! firstFailure)
                    firstFailure = error;
            }

            // False when the folder cannot be read: what it holds is unknown, so it is kept whole. One that
            // is no longer a folder has become someone else's entry.
            bool lookInside (Entry& folder)
            {
                // O_NOFOLLOW and O_DIRECTORY make the open fail if a link or a file has taken the
                // folder's name since its status was read.
                FileDescriptor opened { ::open (folder.file.getFullPathName().toRawUTF8(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

                if (! opened.isOpen())
                {
                    // These three errors mean that the folder is gone or has been replaced, which
                    // is not a failure to read, so it is kept without a report.
                    if (const auto refused = lastSystemError (folder.file);
                        refused.number != ENOENT && refused.number != ENOTDIR && refused.number != ELOOP)
                        noteFailure (refused);

                    return false;
                }

                for (auto& name : entryNames (opened.get()))
                {
                    // A stop request ends the walk: what it did not reach is unknown.
                    if (stopRequested())
                    {
                        noteFailure ({ EINTR, folder.file });
                        return false;
                    }

                    // The status is taken relative to the open folder, so the names looked at
                    // belong to the folder that was opened even if its path now leads elsewhere.
                    struct stat info {};
                    auto heldExactly = true;
                    const auto child = childOf (folder.file, name, heldExactly);

                    // What is mounted inside is kept, even a folder of the same file system bound there.
                    if (::fstatat (opened.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                        folder.children.push_back (errno == ENOENT ? Entry { child } : couldNotLook (lastSystemError (child)));
                    else if (isMountPoint (opened.get(), name.c_str(), info))
                        folder.children.push_back (Entry { child });
                    else
                        folder.children.push_back (look (child, info, heldExactly));
                }

                return true;
            }

            void readDigests()
            {
                // Pointers into the tree are valid here because the walk is over: items and
                // children no longer grow, so no vector moves its entries.
                std::vector<Entry*> files;

                for (auto& [destination, root] : items)
                    if (root)
                        collectPlacedFiles (*root, files);

                // Each task writes to its own entry alone, so the tasks need no lock.
                runTasksInParallel ((int) files.size(), [&files] (int index)
                {
                    auto& file = *files[(size_t) index];
                    std::optional<EntryIdentity> read;
                    const auto likeness = likenessOf (file.file, file.placed->size, file.placed->sha256, &read);

                    // The file read must be the one looked at: one put at its name meanwhile is not judged.
                    file.matches = likeness && *likeness == Likeness::same && read == file.identity;

                    // A file that could not be read has matches false and is therefore kept.
                    if (! likeness)
                        file.readError = likeness.failure();

                    return true;
                });

                // Going through the list in the walk's order makes the reported failure
                // independent of which task ended first.
                for (auto* file : files)
                    if (file->readError)
                        noteFailure (*file->readError);
            }

            static void collectPlacedFiles (Entry& entry, std::vector<Entry*>& files)
            {
                if (entry.kind == Entry::Kind::placedFile)
                    files.push_back (&entry);

                for (auto& child : entry.children)
                    collectPlacedFiles (child, files);
            }

            // What each entry removes and keeps, from the inside out; the placed files that go and the
            // folders left empty, inner first.
            static void tally (Entry& entry, ItemJudgement& judgement)
            {
                // Both flags may be true for a folder: with one matching file and one file of the
                // user's, it removes something and keeps something, and so stays while the
                // matching file goes.
                switch (entry.kind)
                {
                    case Entry::Kind::placedFile:
                        entry.removesAny = entry.matches;
                        entry.keepsAny = ! entry.matches;

                        if (entry.matches)
                            addRemoved (entry, judgement.files, judgement);

                        return;

                    case Entry::Kind::link:
                        entry.removesAny = true;
                        return;

                    case Entry::Kind::kept:
                        entry.keepsAny = true;
                        return;

                    case Entry::Kind::ownFolder:
                        // An empty folder that an installation made has nothing to keep, so it
                        // goes too.
                        entry.removesAny = entry.children.empty();

                        for (auto& child : entry.children)
                        {
                            tally (child, judgement);
                            entry.removesAny = entry.removesAny || child.removesAny;
                            entry.keepsAny = entry.keepsAny || child.keepsAny;
                        }

                        // Runs after the children have been tallied, which is what puts inner
                        // folders ahead of the ones that hold them.
                        if (! entry.keepsAny)
                            addRemoved (entry, judgement.folders, judgement);

                        return;
                }
            }

            static void addRemoved (const Entry& entry, juce::Array<juce::File>& removed, ItemJudgement& judgement)
            {
                removed.add (entry.file);
                // Only placed files and own folders come here, and look() gives them their
                // identity before it sets their kind.
                judgement.identities[entry.file.getFullPathName()] = *entry.identity;
            }

            // The outermost entries that keep everything they hold.
            static void addKept (const Entry& entry, juce::Array<juce::File>& kept)
            {
                if (! entry.keepsAny)
                    return;

                // Where nothing inside goes, the entry stands for all it holds. If Contents has a
                // placed file that goes and a user's folder notes with two files, the walk
                // descends through Contents and lists notes once, not its files.
                if (! entry.removesAny)
                    return kept.add (entry.file);

                for (auto& child : entry.children)
                    addKept (child, kept);
            }

            // Takes the root by reference because tally() writes its flags into the tree.
            static ItemJudgement judge (const juce::File& destination, std::optional<Entry>& root)
            {
                ItemJudgement judgement;
                judgement.destination = destination;

                if (! root)
                    return judgement;

                tally (*root, judgement);

                if (! root->keepsAny)
                {
                    judgement.verdict = ItemVerdict::removedWhole;
                    // The item goes in one piece, so the lists that tally() filled are dropped and
                    // the item's own identity replaces the inner ones. For a link tally() recorded
                    // none, and this is where it gets one.
                    judgement.files.clear();
                    judgement.folders.clear();
                    judgement.identities = { { destination.getFullPathName(), *root->identity } };
                }
                else if (! root->removesAny)
                {
                    judgement.verdict = ItemVerdict::keptWhole;
                    judgement.files.clear();
                    judgement.folders.clear();
                    judgement.identities = { { destination.getFullPathName(), *root->identity } };
                    judgement.kept.add (destination);
                }
                else
                {
                    judgement.verdict = ItemVerdict::removedInPart;
                    // The root keeps something, so tally() did not add it to the folders; its
                    // identity has to be entered separately.
                    judgement.identities[destination.getFullPathName()] = *root->identity;
                    addKept (*root, judgement.kept);
                }

                return judgement;
            }

            // A reference, not a copy: the map must live until settle() has returned.
            const PlacedFiles& placed;
            std::optional<SystemError> firstFailure;
            // Full paths of the folders above the placed files, up to but without the root; look()
            // enters no folder that is missing here.
            std::set<juce::String> madeFolders;
            std::vector<std::pair<juce::File, std::optional<Entry>>> items;
            dev_t device = 0;
        };
    }

    RemovalJudgements judgeRemoval (const juce::File& vst3Folder, const PlacedFiles& placed, JudgedItems judged)
    {
        return Judgement (vst3Folder, placed, judged).settle();
    }

    std::optional<EntryIdentity> judgedIdentity (const ItemJudgement& judgement, const juce::File& entry)
    {
        // No value means that the judgement recorded no identity for this path, as for an entry it
        // keeps inside an item.
        const auto found = judgement.identities.find (entry.getFullPathName());
        return found != judgement.identities.end() ? std::optional<EntryIdentity> (found->second) : std::nullopt;
    }

    juce::Array<InPlaceDeletion> inPlaceDeletions (const ItemJudgement& judgement, const PlacedFiles& placed)
    {
        juce::Array<InPlaceDeletion> deletions;

        for (auto& file : judgement.files)
        {
            // at() throws for a path the map does not hold, so the map must be the one the
            // judgement was made with.
            const auto& placedFile = placed.at (file.getFullPathName());
            deletions.add ({ file, placedFile.size, placedFile.sha256, judgedIdentity (judgement, file) });
        }

        // Folders follow the files, inner before outer, because a folder can be deleted only once
        // it is empty: first Contents/MacOS/x, then Contents/MacOS. They carry size 0 and no
        // digest, as there is no content to compare.
        for (auto& folder : judgement.folders)
            deletions.add ({ folder, 0, {}, judgedIdentity (judgement, folder) });

        return deletions;
    }
}
