#include "engine/transaction/Journal.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/JsonText.h"
#include "engine/files/DurableFile.h"
#include "engine/locks/PrivateFolder.h"
#include "engine/locks/InstallationLock.h"
#include "engine/payload/PayloadLayout.h"

#include <set>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        juce::File journalFile (const juce::String& run)
        {
            return journalsFolder().getChildFile (run + ".json");
        }

        const char* stepName (JournalStep step)
        {
            switch (step)
            {
                case JournalStep::started:   return "started";
                case JournalStep::swapping:  return "swapping";
                case JournalStep::committed: return "committed";
            }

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

        // An identifier as newRunIdentifier makes them: 32 lower-case hexadecimal digits.
        bool isRunIdentifier (const juce::String& text)
        {
            return text.length() == 32 && text.containsOnly ("0123456789abcdef");
        }

        // The destination's sibling named after it, the marker and an identifier.
        bool isMarkedSibling (const juce::File& entry, const juce::File& destination, const char* marker)
        {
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
    }

    juce::File siblingOfRun (const juce::File& destination, const char* marker, const juce::String& identifier)
    {
        return destination.getSiblingFile (destination.getFileName() + marker + identifier);
    }

    juce::File journalsFolder()
    {
        return InstallationLock::lockFile().getParentDirectory().getChildFile ("KORVEL SOLAR CANYON Installer journals");
    }

    juce::String newRunIdentifier()
    {
        return juce::Uuid().toString();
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

        std::set<int> itemsNamed;

        for (auto& entry : *items)
        {
            const auto destination = pathFrom (entry["destination"]);
            const auto staged = pathFrom (entry["staged"]);
            const auto backup = pathFrom (entry["backup"]);

            // Each destination is the place of one of the four items, each named once, and the staged and
            // backup names are always its siblings, marked, with an identifier: a journal that says
            // otherwise could make recovery move or delete anything anywhere.
            if (! destination || ! staged || ! backup || *destination == juce::File()
                || ! itemsNamed.insert (itemPlacedAt (*destination)).second || itemsNamed.count (-1) != 0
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

    bool writeJournal (const Journal& journal)
    {
        return makePrivateFolder (journalsFolder()) && replaceFileDurably (journalFile (journal.run), toText (journal));
    }

    bool removeJournal (const juce::String& run)
    {
        if (! removeFileDurably (journalFile (run)))
            return false;

        // Where nothing runs, no journals folder is left.
        ::rmdir (journalsFolder().getFullPathName().toRawUTF8());
        return true;
    }

    juce::Array<Journal> readJournals (juce::StringArray& ignored)
    {
        juce::Array<juce::File> files;

        for (const auto& entry : juce::RangedDirectoryIterator (journalsFolder(), false, "*.json", juce::File::findFiles,
                                                                 juce::File::FollowSymlinks::no))
            files.add (entry.getFile());

        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getLastModificationTime() < b.getLastModificationTime(); });

        juce::Array<Journal> journals;

        for (auto& file : files)
        {
            const auto text = readPrivateFile (file);
            const auto journal = text ? journalFromText (*text) : std::nullopt;

            if (journal && journal->run + ".json" == file.getFileName())
                journals.add (*journal);
            else
                ignored.add (file.getFullPathName());
        }

        return journals;
    }
}
