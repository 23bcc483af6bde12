/*
 * Keeps the installation record as JSON in the state folder and reads it back. Writing turns the
 * struct into text and replaces the file durably; reading accepts a record whole or not at all. A
 * reading has three outcomes: no record and no message when there is none, a message when the file
 * is refused or damaged, or the record itself. The property names written by toText and fileEntry
 * must stay the same as those recordFromText looks up.
 */
#include "engine/transaction/InstallationRecord.h"

#include "engine/common/JsonText.h"
#include "engine/files/DurableFile.h"
#include "engine/locks/PrivateFolder.h"
#include "engine/transaction/Journal.h"

#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        juce::var textsOf (const juce::Array<juce::File>& files)
        {
            juce::Array<juce::var> paths;

            for (auto& file : files)
                paths.add (file.getFullPathName());

            return paths;
        }

        // The mode is stored as octal text, so 493 is written as "0755", and recordFromText must
        // parse it in base 8 to get 493 back.
        juce::var fileEntry (const RecordedFile& recorded)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("path", recorded.file.getFullPathName());
            entry->setProperty ("size", recorded.size);
            entry->setProperty ("sha256", recorded.sha256);
            entry->setProperty ("mode", juce::String::formatted ("%04o", recorded.mode));
            // The var made from the released pointer takes over the object by reference counting.
            return entry.release();
        }

        // Only a text beginning with "/" is taken: juce::File needs an absolute path, and would
        // expand one beginning with "~" to a home folder.
        std::optional<juce::File> absolutePath (const juce::var& value)
        {
            const auto text = textFromJson (value);

            if (! text.startsWithChar ('/'))
                return std::nullopt;

            return juce::File (text);
        }
    }

    juce::File recordFile()
    {
        return stateFolder().getChildFile ("record.json");
    }

    juce::String toText (const InstallationRecord& record)
    {
        juce::Array<juce::var> files;

        for (auto& file : record.files)
            files.add (fileEntry (file));

        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("product", record.product);
        object->setProperty ("version", record.version);
        object->setProperty ("installerVersion", record.installerVersion);
        object->setProperty ("time", record.time);
        object->setProperty ("user", record.user);
        object->setProperty ("run", record.run);
        object->setProperty ("vst3Folder", record.vst3Folder.getFullPathName());
        object->setProperty ("destinations", textsOf (record.destinations));
        object->setProperty ("files", files);
        return jsonText (juce::var (object.release()));
    }

    std::optional<InstallationRecord> recordFromText (const juce::String& text)
    {
        const auto parsed = juce::JSON::parse (text);
        // Looking up a property in a var that is not an object gives a void var, whose getArray()
        // is null, so these lookups may come before the isObject() test.
        const auto* destinations = parsed["destinations"].getArray();
        const auto* files = parsed["files"].getArray();
        const auto vst3Folder = absolutePath (parsed["vst3Folder"]);

        // The run and the version must not be empty; the product, installer version, time and user
        // may be.
        if (! parsed.isObject() || destinations == nullptr || files == nullptr || ! vst3Folder
            || parsed["run"].toString().isEmpty() || parsed["version"].toString().isEmpty())
            return std::nullopt;

        InstallationRecord record { parsed["product"].toString(), parsed["version"].toString(),
                                    parsed["installerVersion"].toString(), parsed["time"].toString(),
                                    parsed["user"].toString(), parsed["run"].toString(), *vst3Folder, {}, {} };

        for (auto& destination : *destinations)
        {
            const auto path = absolutePath (destination);

            // One bad path refuses the whole record, since a shortened list would pass for a
            // complete one.
            if (! path)
                return std::nullopt;

            record.destinations.add (*path);
        }

        for (auto& entry : *files)
        {
            const auto path = absolutePath (entry["path"]);
            const auto digest = entry["sha256"].toString();

            // A SHA-256 in hexadecimal has 64 characters; only the length is tested here. JUCE
            // parses a small whole number as int and a larger one as int64, so a size may be
            // either, but not a fraction or a text.
            if (! path || digest.length() != 64 || ! (entry["size"].isInt64() || entry["size"].isInt()))
                return std::nullopt;

            // A missing or unreadable mode does not refuse the record: strtol then gives 0.
            const auto mode = (int) std::strtol (entry["mode"].toString().toRawUTF8(), nullptr, 8);
            record.files.add ({ *path, (juce::int64) entry["size"], digest, mode });
        }

        return record;
    }

    RecordReading readRecord()
    {
        // existsAsFile() follows links and is false for one that leads nowhere. The second test
        // sends such a link on to readPrivateFile, instead of taking it for no record at all.
        if (! recordFile().existsAsFile() && ! recordFile().isSymbolicLink())
            return {};

        const auto text = readPrivateFile (recordFile());

        if (! text)
            return { std::nullopt, "the record is not a private file of the user's: " + recordFile().getFullPathName() };

        auto record = recordFromText (*text);

        if (! record)
            return { std::nullopt, "the record is damaged: " + recordFile().getFullPathName() };

        return { std::move (record), {} };
    }

    SystemStep writeRecord (const InstallationRecord& record)
    {
        // The folder must exist before the record can be put in it, so a failure here ends the
        // writing.
        if (auto madeFolder = makePrivateFolder (stateFolder()); ! madeFolder)
            return madeFolder;

        return replaceFileDurably (recordFile(), toText (record));
    }

    SystemStep removeRecord()
    {
        if (auto removed = removeFileDurably (recordFile()); ! removed)
            return removed;

        ::rmdir (stateFolder().getFullPathName().toRawUTF8());
        // The result of rmdir is not looked at: it takes the folder only when empty, and one that
        // still holds other files stays. The record itself is gone by now, which is what success
        // means here.
        return Done{};
    }
}
