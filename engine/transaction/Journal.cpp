#include "engine/transaction/Journal.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/JsonText.h"
#include "engine/files/DurableFile.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"
#include "engine/files/ItemOperations.h"
#include "engine/locks/PrivateFolder.h"
#include "engine/locks/InstallationLock.h"
#include "engine/payload/PayloadLayout.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        // The run is part of the file's name as well as of its text; readJournals compares the
        // two.
        juce::File journalFile (const juce::String& run)
        {
            return journalsFolder().getChildFile (run + ".json");
        }

        // Where the journals of this user lay before they moved beside the record: beside the lock.
        juce::File earlierJournalsFolder()
        {
            return InstallationLock::lockFile().getParentDirectory().getChildFile ("KORVEL SOLAR CANYON Installer journals");
        }

        // These words are what lies on disk between two runs. A journal that holds a word
        // stepNamed does not find is ignored as damaged, so changing one cuts off recovery of the
        // journals already written.
        const char* stepName (JournalStep step)
        {
            switch (step)
            {
                case JournalStep::started:   return "started";
                case JournalStep::swapping:  return "swapping";
                case JournalStep::committed: return "committed";
            }

            // Reached only by a value outside the enum. The switch has no default, so that
            // compilers can warn when a new step lacks its case.
            return "started";
        }

        const char* kindName (JournalKind kind)
        {
            switch (kind)
            {
                case JournalKind::installation: return "installation";
                case JournalKind::removal:      return "removal";
            }

            return "installation";
        }

        // Searches through kindName instead of a second table, so the two directions cannot drift
        // apart. The comparison is exact: "removal" is found, while "Removal" or an empty string
        // gives none.
        std::optional<JournalKind> kindNamed (const juce::String& name)
        {
            for (auto kind : { JournalKind::installation, JournalKind::removal })
                if (name == kindName (kind))
                    return kind;

            return std::nullopt;
        }

        std::optional<JournalStep> stepNamed (const juce::String& name)
        {
            for (auto step : { JournalStep::started, JournalStep::swapping, JournalStep::committed })
                if (name == stepName (step))
                    return step;

            return std::nullopt;
        }

        // A path as the journal holds it: absolute, or empty for none.
        std::optional<juce::File> pathFrom (const juce::var& value)
        {
            const auto text = textFromJson (value);

            if (text.isEmpty())
                return juce::File();

            if (! juce::File::isAbsolutePath (text) || text.startsWithChar ('~'))
                return std::nullopt;

            return juce::File (text);
        }

        // The index of the item whose place in this run's scope the destination is, or -1: the VST3
        // bundle's lies in whatever folder the user chose, the others' are fixed below the items' root.
        int itemPlacedAt (const juce::File& destination)
        {
            for (size_t i = 0; i < payloadLayout::items.size(); ++i)
            {
                const auto& item = payloadLayout::items[i];

                if (item.root == payloadLayout::Root::vst3Folder ? destination.getFileName() == item.installedPath
                                                                  : destination == payloadLayout::destinationOf (item, {}, itemsRoot()))
                    return (int) i;
            }

            return -1;
        }

        // Notes the item whose place the destination is; false when it is none of the items' places, a
        // place named already, or the VST3 bundle named in a third folder. Every other item has one place,
        // so only the bundle can be named again: in the folder that an installation moves it from.
        bool namesItemOnce (std::multiset<int>& itemsNamed, std::set<juce::String>& destinationsNamed, const juce::File& destination)
        {
            const auto index = itemPlacedAt (destination);

            if (index < 0 || ! destinationsNamed.insert (destination.getFullPathName()).second)
                return false;

            itemsNamed.insert (index);
            return itemsNamed.count (index) <= 2;
        }

        // The destination's sibling named after it, the marker and an identifier.
        bool isMarkedSibling (const juce::File& entry, const juce::File& destination, const char* marker)
        {
            // For the destination Foo.vst3 and the marker ".old-" the prefix is "Foo.vst3.old-",
            // 13 characters; what follows them must be exactly the 32 digits, so "Foo.vst3.old-1"
            // does not pass.
            const auto prefix = destination.getFileName() + marker;
            const auto name = entry.getFileName();

            return entry.getParentDirectory() == destination.getParentDirectory() && name.startsWith (prefix)
                && isRunIdentifier (name.substring (prefix.length()));
        }

        // Written and read as each entry's identity is (below).
        juce::var identityText (const std::optional<EntryIdentity>& identity);
        std::optional<std::optional<EntryIdentity>> identityFrom (const juce::var& value);

        juce::var inPlaceDeletionsText (const juce::Array<InPlaceDeletion>& deletions)
        {
            juce::Array<juce::var> entries;

            for (auto& deletion : deletions)
            {
                auto entry = std::make_unique<juce::DynamicObject>();
                entry->setProperty ("path", deletion.entry.getFullPathName());

                if (! deletion.isFolder())
                {
                    entry->setProperty ("size", deletion.size);
                    entry->setProperty ("sha256", deletion.sha256);
                }

                if (deletion.identity)
                    entry->setProperty ("identity", identityText (deletion.identity));

                entries.add (entry.release());
            }

            return entries;
        }

        // What a removal deletes in place lies inside its item, and a file's digest is one: a journal that
        // says otherwise could make recovery delete anything.
        std::optional<juce::Array<InPlaceDeletion>> inPlaceDeletionsFrom (const juce::var& value, const juce::File& destination)
        {
            juce::Array<InPlaceDeletion> deletions;

            if (value.isVoid())
                return deletions;

            const auto* entries = value.getArray();

            if (entries == nullptr)
                return std::nullopt;

            for (auto& entry : *entries)
            {
                const auto path = pathFrom (entry["path"]);
                const auto sha256 = entry["sha256"].toString();
                const auto identity = identityFrom (entry["identity"]);

                if (! path || ! path->isAChildOf (destination) || (sha256.isNotEmpty() && sha256.length() != 64) || ! identity)
                    return std::nullopt;

                deletions.add ({ *path, (juce::int64) entry["size"], sha256, *identity });
            }

            return deletions;
        }

        juce::var identityText (const std::optional<EntryIdentity>& identity)
        {
            auto object = std::make_unique<juce::DynamicObject>();
            object->setProperty ("device", identity->device);
            object->setProperty ("inode", identity->inode);
            return object.release();
        }

        // None when the journal names no identity; a value that is not one makes the journal not the
        // installer's.
        std::optional<std::optional<EntryIdentity>> identityFrom (const juce::var& value)
        {
            if (value.isVoid())
                return std::optional<EntryIdentity>();

            const auto device = value["device"], inode = value["inode"];

            if (! value.isObject() || ! (device.isInt() || device.isInt64()) || ! (inode.isInt() || inode.isInt64()))
                return std::nullopt;

            return std::optional<EntryIdentity> (EntryIdentity { (juce::int64) device, (juce::int64) inode });
        }

        // Why a journal file is not a private file of the user's that can be read.
        juce::String whyUnreadable (const juce::File& file)
        {
            struct stat info {};

            if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
                return "it cannot be looked at: " + juce::String (std::strerror (errno));

            if (! S_ISREG (info.st_mode))
                return "it is not a regular file";

            if (! isOwnEntry (info))
                return "it is not the user's";

            if ((info.st_mode & 077) != 0)
                return "others may use it (mode " + juce::String::formatted ("%04o", (unsigned) (info.st_mode & 07777)) + ")";

            if (FileDescriptor opened { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) };
                ! opened.isOpen())
                return "it cannot be read: " + juce::String (std::strerror (errno));

            return "it cannot be read whole";
        }

        // The text of a regular file of the user's, whatever its mode; empty for anything else.
        juce::String ownText (const juce::File& file)
        {
            constexpr off_t largestJournal = 16 * 1024 * 1024;
            FileDescriptor opened { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) };
            struct stat info {};

            if (! opened.isOpen() || ::fstat (opened.get(), &info) != 0 || ! S_ISREG (info.st_mode) || ! isOwnEntry (info)
                || info.st_size > largestJournal)
                return {};

            juce::MemoryBlock bytes ((size_t) info.st_size);
            const auto got = ::read (opened.get(), bytes.getData(), bytes.getSize());
            return got > 0 ? juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) got) : juce::String();
        }

        // A name of the installer's for a run's entry: an item's staged copy or backup, or an extraction folder.
        bool hasRunEntryName (const juce::File& entry)
        {
            const auto name = entry.getFileName();

            if (name.startsWith (payloadLayout::workFolderPrefix))
                return isRunIdentifier (name.substring (juce::String (payloadLayout::workFolderPrefix).length()));

            for (auto marker : { payloadLayout::stagedMarker, payloadLayout::backupMarker })
                if (const auto at = name.lastIndexOf (marker); at > 0 && isRunIdentifier (name.substring (at + juce::String (marker).length())))
                    return true;

            return false;
        }

        // The entries of the installer's names that are there and that the text of a journal names in its
        // strings, even when the journal is damaged or cut short: each whole string is read as JSON would
        // read it, and one that the end of the text cuts is no name.
        juce::Array<juce::File> entriesNamedIn (const juce::String& text)
        {
            juce::Array<juce::File> named;

            for (auto start = text.indexOfChar ('"'); start >= 0;)
            {
                auto end = start + 1;

                while (end < text.length() && text[end] != '"')
                    end += text[end] == '\\' ? 2 : 1;

                if (end >= text.length())
                    break;

                const auto value = juce::JSON::parse ("[" + text.substring (start, end + 1) + "]")[0].toString();
                const juce::File entry { juce::File::isAbsolutePath (value) && ! value.startsWithChar ('~') ? value : juce::String() };

                if (entry != juce::File() && hasRunEntryName (entry) && isPresent (entry))
                    named.addIfNotAlreadyThere (entry);

                start = text.indexOfChar (end + 1, '"');
            }

            return named;
        }
    }

    // isMarkedSibling takes names apart in this same order of name, marker and identifier, so a
    // change here has to be made there too, or the journals would be rejected on reading.
    juce::File siblingOfRun (const juce::File& destination, const char* marker, const juce::String& identifier)
    {
        return destination.getSiblingFile (destination.getFileName() + marker + identifier);
    }

    juce::File journalsFolder()
    {
        return stateFolder().getChildFile ("KORVEL SOLAR CANYON Installer journals");
    }

    juce::Array<juce::File> journalsFolders()
    {
        juce::Array<juce::File> folders { journalsFolder() };
        folders.addIfNotAlreadyThere (earlierJournalsFolder());
        return folders;
    }

    juce::String newRunIdentifier()
    {
        return juce::Uuid().toString();
    }

    bool isRunIdentifier (const juce::String& text)
    {
        return text.length() == 32 && text.containsOnly ("0123456789abcdef");
    }

    juce::String toText (const Journal& journal)
    {
        juce::Array<juce::var> items;

        for (auto& item : journal.items)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("destination", item.destination.getFullPathName());
            entry->setProperty ("staged", item.staged.getFullPathName());
            entry->setProperty ("backup", item.backup.getFullPathName());
            entry->setProperty ("hadPrevious", item.hadPrevious);

            if (! item.deleteInPlace.isEmpty())
                entry->setProperty ("deleteInPlace", inPlaceDeletionsText (item.deleteInPlace));

            if (item.stagedIdentity)
                entry->setProperty ("stagedIdentity", identityText (item.stagedIdentity));

            if (item.backupIdentity)
                entry->setProperty ("backupIdentity", identityText (item.backupIdentity));

            if (item.stagingIdentity)
                entry->setProperty ("stagingIdentity", identityText (item.stagingIdentity));

            items.add (entry.release());
        }

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("kind", kindName (journal.kind));
        object->setProperty ("run", journal.run);
        object->setProperty ("step", stepName (journal.step));
        object->setProperty ("workFolder", journal.workFolder.getFullPathName());
        object->setProperty ("recordRunBefore", journal.recordRunBefore);
        object->setProperty ("items", items);
        return jsonText (juce::var (object.release()));
    }

    std::optional<Journal> journalFromText (const juce::String& text)
    {
        const auto parsed = juce::JSON::parse (text);
        const auto* items = parsed["items"].getArray();
        const auto kind = kindNamed (parsed["kind"].toString());
        const auto step = stepNamed (parsed["step"].toString());
        const auto workFolder = pathFrom (parsed["workFolder"]);
        const auto run = parsed["run"].toString();

        // The extraction folder, too, is one that the run named after itself.
        if (! parsed.isObject() || items == nullptr || ! kind || ! step || ! workFolder || run.isEmpty()
            || (*workFolder != juce::File() && ! workFolder->getFileName().startsWith (payloadLayout::workFolderPrefix)))
            return std::nullopt;

        Journal journal { *kind, run, *step, *workFolder, parsed["recordRunBefore"].toString(), {} };

        std::multiset<int> itemsNamed;
        std::set<juce::String> destinationsNamed;

        for (auto& entry : *items)
        {
            const auto destination = pathFrom (entry["destination"]);
            const auto staged = pathFrom (entry["staged"]);
            const auto backup = pathFrom (entry["backup"]);

            // Each destination is the place of one of the four items, each named once, and the staged and
            // backup names are always its siblings, marked, with an identifier: a journal that says
            // otherwise could make recovery move or delete anything anywhere. Only the VST3 bundle may be
            // named twice, in two folders: an installation elsewhere takes the recorded one out.
            if (! destination || ! staged || ! backup || *destination == juce::File()
                || ! namesItemOnce (itemsNamed, destinationsNamed, *destination)
                || ! isMarkedSibling (*staged, *destination, payloadLayout::stagedMarker)
                || ! isMarkedSibling (*backup, *destination, payloadLayout::backupMarker))
                return std::nullopt;

            const auto deletions = inPlaceDeletionsFrom (entry["deleteInPlace"], *destination);
            const auto stagedIdentity = identityFrom (entry["stagedIdentity"]);
            const auto backupIdentity = identityFrom (entry["backupIdentity"]);
            const auto stagingIdentity = identityFrom (entry["stagingIdentity"]);

            if (! deletions || ! stagedIdentity || ! backupIdentity || ! stagingIdentity)
                return std::nullopt;

            journal.items.add ({ *destination, *staged, *backup, (bool) entry["hadPrevious"], *deletions,
                                 *stagedIdentity, *backupIdentity, *stagingIdentity });
        }

        return journal;
    }

    SystemFallible<juce::Array<juce::File>> makeJournalsFolder()
    {
        juce::Array<juce::File> made;

        if (auto madeFolder = makePrivateFolder (journalsFolder(), made); ! madeFolder)
            return madeFolder.failure();

        return made;
    }

    SystemStep writeJournal (const Journal& journal)
    {
        if (auto madeFolder = makePrivateFolder (journalsFolder()); ! madeFolder)
            return madeFolder;

        return replaceFileDurably (journalFile (journal.run), toText (journal));
    }

    SystemStep removeJournal (const juce::String& run)
    {
        for (auto& folder : journalsFolders())
        {
            const auto file = folder.getChildFile (run + ".json");

            if (struct stat info {}; ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0)
                if (auto removed = removeFileDurably (file); ! removed)
                    return removed;

            // Where nothing runs, no journals folder is left, nor an empty state folder.
            ::rmdir (folder.getFullPathName().toRawUTF8());
        }

        ::rmdir (stateFolder().getFullPathName().toRawUTF8());
        return Done{};
    }

    JournalsFound readJournals()
    {
        juce::Array<juce::File> files;

        for (auto& folder : journalsFolders())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.json", juce::File::findFiles,
                                                                     juce::File::FollowSymlinks::no))
                files.add (entry.getFile());

        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getLastModificationTime() < b.getLastModificationTime(); });

        JournalsFound found;
        juce::StringArray runs;

        for (auto& file : files)
        {
            const auto text = readPrivateFile (file);
            const auto journal = text ? journalFromText (*text) : std::nullopt;

            if (journal && journal->run + ".json" == file.getFileName())
            {
                if (! runs.contains (journal->run))
                    found.usable.add (*journal);

                runs.add (journal->run);
            }
            else
            {
                found.unusable.add ({ file, text ? juce::String ("it is damaged or names places that are not the items'")
                                           : whyUnreadable (file),
                                entriesNamedIn (ownText (file)) });
            }
        }

        return found;
    }
}
