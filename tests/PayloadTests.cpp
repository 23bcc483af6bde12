/*
 * Builds small ZIP archives in memory, damages most of them in one chosen way, and checks what
 * unpackArchive returns and what it leaves on disk. A case changes the ArchiveDescription before
 * the archive is written, or sets a patch that changes the finished bytes. unpack() then builds,
 * patches, extracts, lists the folder and deletes it, and hands back an Outcome. The tables follow
 * the stages: failures found before anything is written, failures during extraction, and failures
 * of the manifest, which is read once the archive is extracted.
 */
#include "engine/payload/Extraction.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace nativeInstaller;

namespace
{
    struct Entry
    {
        juce::String name;
        juce::String contents;
    };

    // A small payload as the tests describe it: its files, and a manifest that is written from them
    // unless a case replaces it.
    struct ArchiveDescription
    {
        // The cases address these by index, so order and contents matter: entry 1 holds the 12
        // bytes "machine code", and entry 2 holds "%PDF-1.4", whose digest some cases compute
        // again.
        std::vector<Entry> files {
            { "VST3/Solar Canyon.vst3/Contents/Info.plist", "<plist/>" },
            { "AU/Solar Canyon.component/Contents/MacOS/Solar Canyon", "machine code" },
            { "Documents/Instructions/EN/Manual.pdf", "%PDF-1.4" },
            { "Documents/THIRD_PARTY_NOTICES.txt", "notices" },
        };

        juce::var manifest;   // void: written from the files; a string: written as it stands

        // Runs on the finished archive, so it can make bytes that the builder would not write.
        // Left empty, the archive stays as built.
        std::function<void (juce::MemoryBlock&)> patch;

        // Works from the files as they are at the time of the call. A file added after the result
        // is stored in `manifest` is therefore in the archive but not in the list.
        juce::var defaultManifest() const
        {
            juce::Array<juce::var> list;

            for (auto& file : files)
            {
                auto element = std::make_unique<juce::DynamicObject>();
                element->setProperty ("path", file.name);
                element->setProperty ("sha256", testSupport::sha256Of (file.contents));
                // The var shares ownership of the object by reference count, so the unique_ptr has
                // to let go of it or it would be deleted twice.
                list.add (element.release());
            }

            auto object = std::make_unique<juce::DynamicObject>();
            object->setProperty ("platform", "macos");
            object->setProperty ("version", "1.0.15");
            object->setProperty ("product_source", "0123456789abcdef0123456789abcdef01234567");
            object->setProperty ("files", list);
            return object.release();
        }

        // The manifest comes last, so a file has the same index here, in the archive and in
        // `files`, and entries().back() is the manifest.
        std::vector<Entry> entries() const
        {
            auto all = files;
            // A string skips the JSON writer, which would put it in quotes; that is how a case
            // gets malformed text into the archive. An object that a case has edited is serialised
            // on one line, as the default is.
            auto text = manifest.isString() ? manifest.toString()
                                            : juce::JSON::toString (manifest.isVoid() ? defaultManifest() : manifest, true);
            all.push_back ({ "manifest.json", text });
            return all;
        }
    };

    // Names go in exactly as given, so that a case can have an entry that is repeated, absolute or
    // climbing out with "..".
    juce::MemoryBlock makeArchive (const std::vector<Entry>& entries)
    {
        juce::ZipFile::Builder builder;

        // ZIP time stamps count years from 1980; JUCE's builder overflows on an earlier one.
        const juce::Time entryTime { 2026, 0, 1, 0, 0 };

        for (auto& entry : entries)
        {
            // The last argument makes the stream keep its own copy of the text. The builder takes
            // the stream over and reads it when the archive is written, after the loop.
            auto bytes = std::make_unique<juce::MemoryInputStream> (entry.contents.toRawUTF8(), entry.contents.getNumBytesAsUTF8(), true);
            builder.addEntry (bytes.release(), 9, entry.name, entryTime);
        }

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    // Central directory records, in entry order: where each one starts in the archive.
    std::vector<size_t> centralRecords (const juce::MemoryBlock& archive)
    {
        std::vector<size_t> offsets;
        auto* bytes = static_cast<const uint8_t*> (archive.getData());

        // Adding 4 to the index, rather than taking 4 from the size, keeps an archive shorter than
        // four bytes from wrapping the unsigned subtraction round to a huge limit.
        for (size_t i = 0; i + 4 <= archive.getSize(); ++i)
            if (juce::ByteOrder::littleEndianInt (bytes + i) == 0x02014b50)
                offsets.push_back (i);

        return offsets;
    }

    // Changes the size in the central directory alone; the compressed data stays, so the declared
    // size and the real one disagree.
    void declareUncompressedSize (juce::MemoryBlock& archive, size_t entryIndex, uint32_t size)
    {
        // at() throws when the archive has no such entry, instead of letting the patch write to an
        // arbitrary place.
        auto record = centralRecords (archive).at (entryIndex);
        // In a central directory record the uncompressed size is the four bytes from offset 24,
        // lowest byte first: 200000001 is 0x0BEBC201 and is written as 01 C2 EB 0B.
        auto* field = static_cast<uint8_t*> (archive.getData()) + record + 24;
        for (int i = 0; i < 4; ++i)
            field[i] = (uint8_t) (size >> (8 * i));
    }

    // The entry keeps its name and contents; just the file mode in its central directory record
    // says that it is a link.
    void markAsSymbolicLink (juce::MemoryBlock& archive, size_t entryIndex)
    {
        auto record = centralRecords (archive).at (entryIndex);
        auto* bytes = static_cast<uint8_t*> (archive.getData()) + record;
        bytes[5] = 3;                         // made by Unix, so the external attributes hold a file mode
        // The Unix mode sits in the upper 16 bits of the attributes. Octal 0120777 is 0xA1FF, so
        // the four bytes from offset 38 become 00 00 FF A1.
        uint32_t attributes = 0120777u << 16; // S_IFLNK
        for (int i = 0; i < 4; ++i)
            bytes[38 + i] = (uint8_t) (attributes >> (8 * i));
    }

    // What unpackArchive returned, with the folder's contents as they were before unpack() deleted
    // it.
    struct Outcome
    {
        Fallible<ManifestFiles, ExtractionFailure> files;
        juce::StringArray extracted;

        std::optional<Refusal> refusal() const
        {
            return files ? std::nullopt : std::optional<Refusal> (files.failure().refusal);
        }

        // What the system said at the call that failed, or nothing when no call failed.
        std::optional<SystemError> systemError() const
        {
            return files ? std::nullopt : files.failure().systemError;
        }

        // Gives 0 both for a success and for a failure without a system call, so a table row can
        // state 0 for bad data and be compared directly.
        int systemErrorNumber() const
        {
            return systemError() ? systemError()->number : 0;
        }
    };

    // Unpacks the archive into `folder`, or into a fresh one when none is given.
    Outcome unpack (const ArchiveDescription& description, const juce::File& folder = {})
    {
        auto archive = makeArchive (description.entries());

        if (description.patch)
            description.patch (archive);

        // The result of createDirectory is not looked at: when the folder cannot be made,
        // unpackArchive still runs and has to report that itself.
        auto target = folder != juce::File() ? folder : juce::File::createTempFile ("unpack");
        target.createDirectory();
        // The members are initialised from left to right inside the braces, so the folder is
        // listed after the extraction has ended. The archive block has to outlive the call, which
        // is given a pointer into it.
        Outcome outcome { unpackArchive ({ archive.getData(), archive.getSize() }, target), testSupport::listTree (target) };
        // Deletes a folder passed in by the caller as well, so a test can look at the result
        // through `extracted` and not on disk.
        target.deleteRecursively();
        return outcome;
    }

    // One row of a table: what is changed in a fresh description, and the refusal that the change
    // must lead to.
    struct Case
    {
        const char* what;
        std::function<void (ArchiveDescription&)> change;
        Refusal refusal;
        int systemError = 0;   // the error number of the system call that failed; 0 for bad data
    };

    // Writes the manifest anew from the files and returns it for editing. A second call throws
    // away the edits made through the first, so a case makes its edits through one returned
    // reference.
    juce::DynamicObject& manifestObject (ArchiveDescription& description)
    {
        description.manifest = description.defaultManifest();
        return *description.manifest.getDynamicObject();
    }

    // Goes through manifestObject, so it too starts from a fresh manifest. The reference holds
    // until the manifest is next replaced.
    juce::var& fileElement (ArchiveDescription& description, int index)
    {
        return manifestObject (description).getProperty ("files").getArray()->getReference (index);
    }

    // The var refers to a shared object, so the change shows in the manifest that the element
    // belongs to.
    void setMember (juce::var& object, const char* name, const juce::var& value)
    {
        object.getDynamicObject()->setProperty (name, value);
    }
}

TEST (UnpackPayload, aGoodArchiveYieldsTheManifestFilesInOrder)
{
    // Extraction and digests run on several threads, or on the caller's alone when none can start.
    for (auto threadsRefused : { false, true })
    {
        ArchiveDescription description;
        // Exists in the second round alone, and ends with that round, before anything else runs.
        std::optional<testSupport::ThreadsRefused> refusal;

        if (threadsRefused)
            refusal.emplace();

        auto outcome = unpack (description);

        // Has to stop the test on failure, since the lines below read the file list, which a
        // failure does not have.
        ASSERT_TRUE (outcome.files) << threadsRefused;
        ASSERT_EQ (outcome.files->size(), (int) description.files.size());

        for (int i = 0; i < outcome.files->size(); ++i)
        {
            EXPECT_EQ ((*outcome.files)[i].path, description.files[(size_t) i].name);
            EXPECT_EQ ((*outcome.files)[i].sha256, testSupport::sha256Of (description.files[(size_t) i].contents));
            EXPECT_TRUE (outcome.extracted.contains (description.files[(size_t) i].name));
        }

        // The manifest is extracted but is not among the returned files: five entries in the
        // archive give four files.
        EXPECT_TRUE (outcome.extracted.contains ("manifest.json"));
    }
}

TEST (UnpackPayload, archiveAndEntryFailuresWriteNothing)
{
    // The rows concern the archive itself or the headers of its entries, which are checked before
    // the first write. Clearing the files leaves the manifest as the one entry, hence the refusal
    // for too few.
    const Case cases[] {
        { "bytes that are no archive", [] (auto& d) { d.patch = [] (auto& archive) { archive.fillWith (0x41); }; }, Refusal::noEntries },
        { "a single entry, even the manifest", [] (auto& d) { d.files.clear(); }, Refusal::tooFewEntries },
        { "a directory entry", [] (auto& d) { d.files.push_back ({ "VST3/Solar Canyon.vst3/Contents/", "" }); }, Refusal::unsafeEntryName },
        { "an entry that climbs out", [] (auto& d) { d.files.push_back ({ "VST3/../../escape.txt", "x" }); }, Refusal::unsafeEntryName },
        { "an absolute entry", [] (auto& d) { d.files.push_back ({ "/tmp/escape.txt", "x" }); }, Refusal::unsafeEntryName },
        { "two entries of one name", [] (auto& d) { d.files.push_back (d.files[0]); }, Refusal::repeatedEntry },
        { "an entry declaring 200000001 bytes", [] (auto& d) {
              // One byte above the largest size allowed; entryDeclaringExactlyTheCapIsExtracted
              // covers the other side of the limit.
              d.patch = [] (auto& archive) { declareUncompressedSize (archive, 1, 200000001); }; }, Refusal::oversizedEntry },
        { "a symbolic-link entry", [] (auto& d) { d.patch = [] (auto& archive) { markAsSymbolicLink (archive, 0); }; }, Refusal::symbolicLinkEntry },
        { "no manifest", [] (auto& d) {
              // Captures a copy of the files and builds the archive again from them, without the
              // manifest that entries() adds.
              d.patch = [files = d.files] (auto& archive) { archive = makeArchive (files); }; }, Refusal::noManifest },
        { "a manifest name in another case", [] (auto& d) {
              // The copy of the description is taken before the patch is assigned. Its last entry
              // is the manifest, renamed here by one letter to show that the name is matched with
              // its case.
              d.patch = [d] (auto& archive) { auto entries = d.entries(); entries.back().name = "Manifest.json"; archive = makeArchive (entries); }; },
          Refusal::noManifest },
    };

    for (auto& c : cases)
    {
        ArchiveDescription description;
        c.change (description);
        auto outcome = unpack (description);

        EXPECT_EQ (outcome.refusal(), c.refusal) << c.what;
        // These refusals come from the data, so no error number may be reported with them.
        EXPECT_FALSE (outcome.systemError()) << c.what;
        EXPECT_TRUE (outcome.extracted.isEmpty()) << c.what << ": " << outcome.extracted.joinIntoString (", ");
    }
}

TEST (UnpackPayload, entryDeclaringExactlyTheCapIsExtracted)
{
    ArchiveDescription description;
    // Exactly the limit, for an entry that holds 12 bytes.
    description.patch = [] (auto& archive) { declareUncompressedSize (archive, 1, 200000000); };

    // The entry passes the cap and is extracted, then found to hold fewer bytes than it declares.
    auto outcome = unpack (description);
    EXPECT_EQ (outcome.refusal(), Refusal::extractedSizeDiffers);
    EXPECT_TRUE (outcome.extracted.contains ("manifest.json"));
}

TEST (UnpackPayload, extractionFailures)
{
    const Case cases[] {
        { "a file name longer than the file system allows", [] (auto& d) {
              // 300 characters are more than the 255 that common file systems allow in one name,
              // so creating the file fails and the system's error number must reach the caller.
              d.files.push_back ({ "Documents/Instructions/EN/" + juce::String::repeatedString ("a", 300), "x" }); },
          Refusal::extractionFailed, ENAMETOOLONG },
        // JUCE inflates an entry to the end of its data, whatever its central directory file header declares.
        { "an entry declaring fewer bytes than it holds", [] (auto& d) {
              // Entry 1 holds 12 bytes, so 5 is too few, and the 100 of the next row too many.
              // Both are bad data and leave the expected system error at 0.
              d.patch = [] (auto& archive) { declareUncompressedSize (archive, 1, 5); }; }, Refusal::extractedSizeDiffers },
        { "an entry declaring more bytes than it holds", [] (auto& d) {
              d.patch = [] (auto& archive) { declareUncompressedSize (archive, 1, 100); }; }, Refusal::extractedSizeDiffers },
    };

    for (auto& c : cases)
    {
        ArchiveDescription description;
        c.change (description);
        auto outcome = unpack (description);
        EXPECT_EQ (outcome.refusal(), c.refusal) << c.what;
        EXPECT_EQ (outcome.systemErrorNumber(), c.systemError) << c.what;
    }

    // The folders are made before any file is written, so one that cannot be made stops the extraction
    // before it has begun.
    ArchiveDescription longFolder;
    // Here the overlong name is a folder's, so the failure comes before Notes.txt or any other
    // file is opened.
    longFolder.files.push_back ({ "Documents/Instructions/" + juce::String::repeatedString ("a", 300) + "/Notes.txt", "x" });
    auto outcome = unpack (longFolder);
    EXPECT_EQ (outcome.refusal(), Refusal::extractionFailed);
    // Stops the test on failure, because the next line reads the system error, which may be
    // absent.
    ASSERT_EQ (outcome.systemErrorNumber(), ENAMETOOLONG);
    EXPECT_EQ (outcome.systemError()->path.getFileName(), juce::String::repeatedString ("a", 300)) << "the folder that was not made";

    // Looks for the entries by name, manifest included, rather than for an empty listing, since
    // other folders may have been made before the long one failed.
    for (auto& entry : longFolder.entries())
        EXPECT_FALSE (outcome.extracted.contains (entry.name)) << entry.name;

    // Nothing can be made in a folder that lies below a regular file.
    testSupport::ThrowawayHome home;
    auto file = home.temporary().getChildFile ("file");
    testSupport::writeFile (file, "a file");
    // The folder cannot be made in unpack() either, so unpackArchive meets the missing folder and
    // must name it as the path that failed.
    const auto belowFile = unpack (ArchiveDescription(), file.getChildFile ("extracted"));
    EXPECT_EQ (belowFile.refusal(), Refusal::extractionFailed);
    ASSERT_EQ (belowFile.systemErrorNumber(), ENOTDIR);
    EXPECT_EQ (belowFile.systemError()->path, file.getChildFile ("extracted"));
}

TEST (UnpackPayload, manifestFailuresAfterExtraction)
{
    // Most rows edit one member of a manifest that is otherwise right, so that the check named by
    // the refusal is the one that fails. fileElement(d, 1) = fileElement(d, 0).clone() works
    // because the right side is evaluated first; the clone outlives the manifest that the left
    // call replaces.
    const Case cases[] {
        { "a manifest that is no JSON", [] (auto& d) { d.manifest = "not json {"; }, Refusal::wrongPlatform },
        { "platform in another case", [] (auto& d) { manifestObject (d).setProperty ("platform", "macOS"); }, Refusal::wrongPlatform },
        { "no platform", [] (auto& d) { manifestObject (d).removeProperty ("platform"); }, Refusal::wrongPlatform },
        { "another version", [] (auto& d) { manifestObject (d).setProperty ("version", "1.0.16"); }, Refusal::wrongVersion },
        { "files that are no array", [] (auto& d) { manifestObject (d).setProperty ("files", "all"); }, Refusal::filesNotAnArray },
        { "an empty file list", [] (auto& d) { manifestObject (d).setProperty ("files", juce::Array<juce::var>()); }, Refusal::wrongFileCount },
        { "an unlisted extra file under an allowed path", [] (auto& d) {
              // The manifest is fixed before the file is added, so it lists four files while the
              // archive holds five beside it. In the other order the new file would be listed too.
              d.manifest = d.defaultManifest();
              d.files.push_back ({ "Documents/Instructions/EN/Extra.txt", "extra" }); }, Refusal::wrongFileCount },
        { "a listed file the archive lacks", [] (auto& d) { setMember (fileElement (d, 0), "path", "VST3/Solar Canyon.vst3/Contents/Missing"); }, Refusal::pathNotInArchive },
        { "an unsafe listed path", [] (auto& d) { setMember (fileElement (d, 0), "path", "VST3//Info.plist"); }, Refusal::unsafeManifestPath },
        { "a path listed twice", [] (auto& d) { fileElement (d, 1) = fileElement (d, 0).clone(); }, Refusal::pathListedTwice },
        { "a digest of 63 characters", [] (auto& d) { setMember (fileElement (d, 2), "sha256", testSupport::sha256Of ("%PDF-1.4").dropLastCharacters (1)); }, Refusal::wrongDigestLength },
        { "a digest of 65 characters", [] (auto& d) { setMember (fileElement (d, 2), "sha256", testSupport::sha256Of ("%PDF-1.4") + "0"); }, Refusal::wrongDigestLength },
        { "the manifest listing itself", [] (auto& d) { setMember (fileElement (d, 3), "path", "manifest.json"); }, Refusal::pathNotAllowed },
        { "a file outside the allowed paths", [] (auto& d) {
              // Renamed before the manifest is written, so path and digest agree with the archive,
              // and just the place of the file is wrong.
              d.files[3].name = "Documents/Other.txt";
              d.manifest = d.defaultManifest(); }, Refusal::pathNotAllowed },
        { "a digest in upper case", [] (auto& d) { setMember (fileElement (d, 1), "sha256", testSupport::sha256Of ("machine code").toUpperCase()); }, Refusal::digestMismatch },
        { "a wrong digest", [] (auto& d) { setMember (fileElement (d, 1), "sha256", testSupport::sha256Of ("other code")); }, Refusal::digestMismatch },
        { "a missing digest", [] (auto& d) { fileElement (d, 1).getDynamicObject()->removeProperty ("sha256"); }, Refusal::wrongDigestLength },
    };

    for (auto& c : cases)
    {
        ArchiveDescription description;
        c.change (description);
        auto outcome = unpack (description);

        EXPECT_EQ (outcome.refusal(), c.refusal) << c.what;
        EXPECT_FALSE (outcome.systemError()) << c.what;
        // Tells these failures from those of the archive checks, after which the folder is empty.
        EXPECT_TRUE (outcome.extracted.contains ("manifest.json")) << c.what << ": the archive is extracted before the manifest is read";
    }
}
