/*
 * Checks a product folder and packs it into a ZIP archive whose last entry is a JSON manifest of
 * paths and digests. writeArchive drives the work: collectEntries validates and sorts the names,
 * deflateInOrder hands back the compressed files in that order, ZipWriter writes each one while
 * its digest is noted, and manifestText turns names and digests into the final entry. The first
 * failure is kept in one result, which stops the deflation, skips the remaining entries and has
 * the partial archive deleted.
 */
#include "OrderedDeflation.h"
#include "PayloadBuilder.h"
#include "ZipWriter.h"

#include "engine/payload/SafePath.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    juce::Result failure (const juce::String& path, const juce::String& reason)
    {
        return juce::Result::fail (path + ": " + reason);
    }

    // Stops at the first item that is missing or of the wrong kind, such as a file where a folder
    // is expected.
    juce::Result checkItemsPresent (const juce::File& productFolder)
    {
        for (auto& item : nativeInstaller::payloadLayout::items)
        {
            const auto source = productFolder.getChildFile (item.payloadPath);

            if (item.kind == nativeInstaller::payloadLayout::Kind::folder && ! source.isDirectory())
                return failure (item.payloadPath, "missing folder");

            if (item.kind == nativeInstaller::payloadLayout::Kind::file && ! source.existsAsFile())
                return failure (item.payloadPath, "missing file");
        }

        return juce::Result::ok();
    }

    // The size seen here may be outdated by the time the file is read, so writeArchive holds the
    // number of bytes actually deflated against the same limit again.
    juce::Result checkEntry (const juce::File& file, const juce::String& name, const PayloadLimits& limits)
    {
        if (file.isSymbolicLink())
            return failure (name, "symbolic links cannot be shipped");

        if (! nativeInstaller::safePath (name))
            return failure (name, "unsafe name");

        if (! nativeInstaller::payloadLayout::isAllowedPath (name))
            return failure (name, "outside the installed items");

        if (file.getSize() > limits.entryBytes)
            return failure (name, juce::String (file.getSize()) + " bytes, larger than the installer's limit of "
                                  + juce::String (limits.entryBytes) + " bytes for one file");

        return juce::Result::ok();
    }

    // The path of a file below the product folder with "/" between its components. A backslash is an
    // ordinary character on POSIX systems and stays, so that the name check can refuse it.
    juce::String entryName (const juce::File& file, const juce::File& productFolder)
    {
        auto name = file.getRelativePathFrom (productFolder);
        return juce::File::getSeparatorChar() == '/' ? name : name.replaceCharacter (juce::File::getSeparatorChar(), '/');
    }

    constexpr int compressionLevel = 9;

    // Deflated entries wait in memory for their turn to be written; this bounds how much of the product
    // they may stand for at once.
    constexpr juce::int64 bytesDeflatedAhead = 512 * 1024 * 1024;

    juce::int64 totalSize (const juce::File& productFolder, const juce::StringArray& entryNames)
    {
        juce::int64 total = 0;

        for (auto& name : entryNames)
            total += productFolder.getChildFile (name).getSize();

        return total;
    }

    juce::Result tooLarge (const juce::File& productFolder, const juce::StringArray& entryNames,
                           const juce::File& archive, const PayloadLimits& limits)
    {
        return failure (archive.getFullPathName(),
                        "the product's " + juce::String (entryNames.size()) + " files of "
                        + juce::String (totalSize (productFolder, entryNames)) + " bytes make an archive larger than "
                        + "the installer's limit of " + juce::String (limits.archiveBytes) + " bytes");
    }
}

juce::Result PayloadBuilder::collectEntries (const juce::File& productFolder, juce::StringArray& entryNames,
                                             const PayloadLimits& limits)
{
    if (! productFolder.isDirectory())
        return failure (productFolder.getFullPathName(), "not a folder");

    if (auto present = checkItemsPresent (productFolder); present.failed())
        return present;

    // The caller's list is emptied only once the folder and its items have passed; after a later
    // failure it may hold some of the names, unsorted.
    entryNames.clear();

    for (const auto& entry : juce::RangedDirectoryIterator (productFolder, true, "*",
                                                             juce::File::findFilesAndDirectories,
                                                             juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        auto name = entryName (file, productFolder);

        // Real folders get no entry of their own, so an empty one leaves no trace in the archive.
        // isDirectory follows links, hence the second test: a link to a folder must go on to
        // checkEntry, which refuses it.
        if (file.isDirectory() && ! file.isSymbolicLink())
            continue;

        if (auto checked = checkEntry (file, name, limits); checked.failed())
            return checked;

        entryNames.add (name);
    }

    // The 1 stands for the manifest, which entryNames does not hold: with a limit of 65535, 65534
    // files pass and 65535 fail.
    if (entryNames.size() + 1 > limits.entries)
        return failure (productFolder.getFullPathName(),
                        juce::String (entryNames.size()) + " files, which with " + nativeInstaller::payloadLayout::manifestName
                        + " pass the installer's limit of " + juce::String (limits.entries) + " archive entries");

    // Byte order of the names, so the archive's order never depends on the file system.
    std::sort (entryNames.begin(), entryNames.end(),
               [] (const juce::String& a, const juce::String& b) { return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0; });

    return juce::Result::ok();
}

// The lists run in parallel: digests[i] belongs to entryNames[i], so both need the same length and
// order.
juce::String PayloadBuilder::manifestText (const juce::StringArray& entryNames, const juce::StringArray& digests)
{
    juce::StringArray files;

    for (int i = 0; i < entryNames.size(); ++i)
        files.add ("{\"path\":\"" + juce::JSON::escapeString (entryNames[i]) + "\",\"sha256\":\"" + digests[i] + "\"}");

    auto fileList = files.joinIntoString (",");

    // The build's identifier: derived from the contents, so it changes exactly when they do.
    auto productSource = juce::SHA256 (fileList.toUTF8()).toHexString().substring (0, 40);

    // product_source is the first 40 of the hash's 64 hex digits. The hash covers the file list
    // alone, so a new platform or version with the same files leaves it unchanged.
    return "{\"platform\":\"" + juce::String (nativeInstaller::payloadLayout::platform)
         + "\",\"version\":\"" + juce::String (nativeInstaller::payloadLayout::version)
         + "\",\"product_source\":\"" + productSource
         + "\",\"files\":[" + fileList + "]}";
}

juce::Result PayloadBuilder::writeArchive (const juce::File& productFolder, const juce::File& archive,
                                           const PayloadLimits& limits)
{
    juce::StringArray entryNames;

    if (auto collected = collectEntries (productFolder, entryNames, limits); collected.failed())
        return collected;

    juce::Array<juce::File> files;

    for (auto& name : entryNames)
        files.add (productFolder.getChildFile (name));

    auto result = juce::Result::ok();

    {
        // FileOutputStream opens an existing file at its end, so without this the new entries
        // would follow the old bytes. The enclosing scope closes the stream before the failure
        // branch below deletes the file, since Windows refuses to delete a file that is open this
        // way.
        archive.deleteFile();
        juce::FileOutputStream out (archive);

        if (out.failedToOpen())
            return failure (archive.getFullPathName(), "cannot be written");

        ZipWriter zip (out);
        juce::StringArray digests;

        // The size is tested after each entry, with the directory still to be written counted in,
        // so an oversized product fails before the remaining files are written.
        auto addEntry = [&] (const juce::String& name, const DeflatedEntry& entry)
        {
            if (! zip.add (name, entry))
                result = failure (archive.getFullPathName(), "writing failed");
            else if (zip.finishedSize() > limits.archiveBytes)
                result = tooLarge (productFolder, entryNames, archive, limits);

            return result.wasOk();
        };

        // The callback runs on this thread, one entry at a time, so zip, digests and result need
        // no lock, and digests fills up in the order of entryNames. The returned bool is not
        // needed, because a refusal has already set result.
        deflateInOrder (files, compressionLevel, bytesDeflatedAhead, [&] (int index, std::optional<DeflatedEntry>& entry)
        {
            auto& name = entryNames[index];

            if (! entry.has_value())
                result = failure (name, "cannot be read");
            else if (entry->size > limits.entryBytes)
                result = failure (name, "grew past the installer's limit of " + juce::String (limits.entryBytes) + " bytes while it was read");
            else if (entry->sha256.isEmpty())
                result = failure (name, "cannot be read");
            else
                digests.add (entry->sha256);

            return result.wasOk() && addEntry (name, *entry);
        });

        if (result.wasOk())
        {
            auto manifest = manifestText (entryNames, digests).toStdString();
            EntryDeflater deflater (compressionLevel, (juce::int64) manifest.size());
            // The return value can be ignored, as finish gives nothing after a failed add.
            deflater.add (manifest.data(), manifest.size());

            if (auto entry = deflater.finish())
                addEntry (nativeInstaller::payloadLayout::manifestName, *entry);
            else
                result = failure (nativeInstaller::payloadLayout::manifestName, "cannot be deflated");
        }

        if (result.wasOk() && ! zip.finish())
            result = failure (archive.getFullPathName(), "writing failed");

        // The stream buffers its output, so a full disk may show only once the last bytes are
        // flushed.
        out.flush();

        if (result.wasOk() && out.getStatus().failed())
            result = failure (archive.getFullPathName(), "writing failed");
    }

    if (result.failed())
        archive.deleteFile();

    return result;
}
