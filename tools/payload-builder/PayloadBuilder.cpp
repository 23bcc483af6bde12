#include "PayloadBuilder.h"

#include <FileDigest.h>
#include <PayloadLayout.h>
#include <SafePath.h>

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    juce::Result failure (const juce::String& path, const juce::String& reason)
    {
        return juce::Result::fail (path + ": " + reason);
    }

    juce::Result checkItemsPresent (const juce::File& productFolder)
    {
        for (auto& item : payloadLayout::items)
        {
            const auto source = productFolder.getChildFile (item.payloadPath);

            if (item.kind == payloadLayout::Kind::folder && ! source.isDirectory())
                return failure (item.payloadPath, "missing folder");

            if (item.kind == payloadLayout::Kind::file && ! source.existsAsFile())
                return failure (item.payloadPath, "missing file");
        }

        return juce::Result::ok();
    }

    juce::Result checkEntry (const juce::File& file, const juce::String& name)
    {
        if (file.isSymbolicLink())
            return failure (name, "symbolic links cannot be shipped");

        if (! nativeInstaller::safePath (name))
            return failure (name, "unsafe name");

        if (! payloadLayout::isAllowedPath (name))
            return failure (name, "outside the installed items");

        if (file.getSize() > payloadLayout::maximumEntrySize)
            return failure (name, "larger than " + juce::String (payloadLayout::maximumEntrySize) + " bytes");

        return juce::Result::ok();
    }

    // The path of a file below the product folder with "/" between its components. A backslash is an
    // ordinary character on POSIX systems and stays, so that the name check can refuse it.
    juce::String entryName (const juce::File& file, const juce::File& productFolder)
    {
        auto name = file.getRelativePathFrom (productFolder);
        return juce::File::getSeparatorChar() == '/' ? name : name.replaceCharacter (juce::File::getSeparatorChar(), '/');
    }

    // Entries carry a fixed time, in local terms, so that the archive does not depend on when or where
    // it is built.
    juce::Time entryTime()
    {
        return { 2026, 0, 1, 0, 0, 0, 0, true };
    }

    constexpr int compressionLevel = 9;
}

juce::Result PayloadBuilder::collectEntries (const juce::File& productFolder, juce::StringArray& entryNames)
{
    if (! productFolder.isDirectory())
        return failure (productFolder.getFullPathName(), "not a folder");

    if (auto present = checkItemsPresent (productFolder); present.failed())
        return present;

    entryNames.clear();

    for (const auto& entry : juce::RangedDirectoryIterator (productFolder, true, "*",
                                                             juce::File::findFilesAndDirectories,
                                                             juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        auto name = entryName (file, productFolder);

        if (file.isDirectory() && ! file.isSymbolicLink())
            continue;

        if (auto checked = checkEntry (file, name); checked.failed())
            return checked;

        entryNames.add (name);
    }

    // Byte order of the names, so the archive's order never depends on the file system.
    std::sort (entryNames.begin(), entryNames.end(),
               [] (const juce::String& a, const juce::String& b) { return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0; });

    return juce::Result::ok();
}

juce::String PayloadBuilder::manifestText (const juce::File& productFolder, const juce::StringArray& entryNames)
{
    juce::StringArray files;

    for (auto& name : entryNames)
        files.add ("{\"path\":\"" + juce::JSON::escapeString (name) + "\",\"sha256\":\""
                   + fileDigest (productFolder.getChildFile (name)) + "\"}");

    auto fileList = files.joinIntoString (",");

    // The build's identifier: derived from the contents, so it changes exactly when they do.
    auto productSource = juce::SHA256 (fileList.toUTF8()).toHexString().substring (0, 40);

    return "{\"platform\":\"" + juce::String (payloadLayout::platform)
         + "\",\"version\":\"" + juce::String (payloadLayout::version)
         + "\",\"product_source\":\"" + productSource
         + "\",\"files\":[" + fileList + "]}";
}

juce::Result PayloadBuilder::writeArchive (const juce::File& productFolder, const juce::File& archive)
{
    juce::StringArray entryNames;

    if (auto collected = collectEntries (productFolder, entryNames); collected.failed())
        return collected;

    juce::ZipFile::Builder builder;

    for (auto& name : entryNames)
        builder.addEntry (std::make_unique<juce::FileInputStream> (productFolder.getChildFile (name)).release(),
                          compressionLevel, name, entryTime());

    auto manifestUtf8 = manifestText (productFolder, entryNames).toStdString();
    juce::MemoryBlock manifest (manifestUtf8.data(), manifestUtf8.size());
    builder.addEntry (std::make_unique<juce::MemoryInputStream> (manifest, true).release(),
                      compressionLevel, payloadLayout::manifestName, entryTime());

    archive.deleteFile();
    juce::FileOutputStream out (archive);

    if (out.failedToOpen())
        return failure (archive.getFullPathName(), "cannot be written");

    auto written = builder.writeToStream (out, nullptr);
    out.flush();

    if (! written || out.getStatus().failed())
        return failure (archive.getFullPathName(), "writing failed");

    return juce::Result::ok();
}
