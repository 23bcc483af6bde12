#include <PayloadBuilder.h>
#include <Payload.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    struct ProductFolder
    {
        juce::File folder = juce::File::createTempFile ("product");

        ProductFolder()
        {
            for (auto* path : { "VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon",
                                "VST3/Solar Canyon.vst3/Contents/Info.plist",
                                "AU/Solar Canyon.component/Contents/MacOS/Solar Canyon",
                                "Documents/Instructions/PL/Manual.pdf",
                                "Documents/Instructions/EN/Manual.pdf",
                                "Documents/THIRD_PARTY_NOTICES.txt" })
                testSupport::writeFile (folder.getChildFile (path), juce::String ("contents of ") + path);
        }

        ~ProductFolder() { folder.deleteRecursively(); }

        juce::MemoryBlock build (juce::Result& result) const
        {
            auto archive = folder.getSiblingFile (folder.getFileName() + ".zip");
            result = PayloadBuilder::writeArchive (folder, archive);
            juce::MemoryBlock bytes;
            archive.loadFileAsData (bytes);
            archive.deleteFile();
            return bytes;
        }
    };
}

TEST (PayloadBuilder, writesAnArchiveTheInstallerAcceptsIdenticallyEachTime)
{
    ProductFolder product;
    auto result = juce::Result::ok();
    auto first = product.build (result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    auto second = product.build (result);
    EXPECT_EQ (first, second);

    auto folder = juce::File::createTempFile ("unpacked");
    folder.createDirectory();
    auto files = unpackArchive (first.getData(), first.getSize(), folder);
    auto manifest = folder.getChildFile ("manifest.json").loadFileAsString();
    folder.deleteRecursively();

    ASSERT_TRUE (files.has_value());
    juce::StringArray paths;
    for (auto& file : *files)
        paths.add (file.path);

    EXPECT_EQ (paths.joinIntoString ("|"),
               "AU/Solar Canyon.component/Contents/MacOS/Solar Canyon|Documents/Instructions/EN/Manual.pdf|"
               "Documents/Instructions/PL/Manual.pdf|Documents/THIRD_PARTY_NOTICES.txt|"
               "VST3/Solar Canyon.vst3/Contents/Info.plist|VST3/Solar Canyon.vst3/Contents/MacOS/Solar Canyon");

    EXPECT_FALSE (manifest.containsAnyOf ("\r\n"));
    EXPECT_TRUE (manifest.startsWith ("{\"platform\":\"macos\",\"version\":\"1.0.15\",\"product_source\":\""));
    auto productSource = juce::JSON::parse (manifest)["product_source"].toString();
    EXPECT_EQ (productSource.length(), 40);
    EXPECT_TRUE (productSource.containsOnly ("0123456789abcdef"));

    juce::ZipFile zip (std::make_unique<juce::MemoryInputStream> (first, false).release(), true);
    ASSERT_EQ (zip.getNumEntries(), 7);
    EXPECT_EQ (zip.getEntry (6)->filename, "manifest.json");
}

TEST (PayloadBuilder, refusesAFolderThatBreaksTheLayoutNamingThePath)
{
    struct Case
    {
        const char* offendingPath;
        std::function<void (const juce::File&)> change;
    };

    const Case cases[] {
        { "VST3/Solar Canyon.vst3", [] (auto& f) { f.getChildFile ("VST3").deleteRecursively(); } },
        { "AU/Solar Canyon.component", [] (auto& f) { f.getChildFile ("AU/Solar Canyon.component").deleteRecursively(); } },
        { "Documents/Instructions", [] (auto& f) { f.getChildFile ("Documents/Instructions").deleteRecursively(); } },
        { "Documents/THIRD_PARTY_NOTICES.txt", [] (auto& f) { f.getChildFile ("Documents/THIRD_PARTY_NOTICES.txt").deleteFile(); } },
        { "Documents/Readme.txt", [] (auto& f) { testSupport::writeFile (f.getChildFile ("Documents/Readme.txt"), "x"); } },
        { "VST3/Solar Canyon.vst3/Contents/a:b", [] (auto& f) { testSupport::writeFile (f.getChildFile ("VST3/Solar Canyon.vst3/Contents/a:b"), "x"); } },
        { "VST3/Solar Canyon.vst3/Contents/back\\slash", [] (auto& f) { testSupport::writeFile (f.getChildFile ("VST3/Solar Canyon.vst3/Contents/back\\slash"), "x"); } },
        { "AU/Solar Canyon.component/Contents/link", [] (auto& f) {
              f.getChildFile ("AU/Solar Canyon.component/Contents/MacOS/Solar Canyon")
               .createSymbolicLink (f.getChildFile ("AU/Solar Canyon.component/Contents/link"), true); } },
        { "Documents/Instructions/EN/Huge.pdf", [] (auto& f) {
              auto huge = f.getChildFile ("Documents/Instructions/EN/Huge.pdf");
              testSupport::writeFile (huge, "");
              ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 200000001), 0); } },
    };

    for (auto& c : cases)
    {
        ProductFolder product;
        c.change (product.folder);

        auto result = juce::Result::ok();
        product.build (result);

        EXPECT_TRUE (result.failed()) << c.offendingPath;
        EXPECT_TRUE (result.getErrorMessage().contains (c.offendingPath)) << result.getErrorMessage();
    }
}

TEST (PayloadBuilder, aFileOfExactlyTheCapIsAccepted)
{
    ProductFolder product;
    auto large = product.folder.getChildFile ("Documents/Instructions/EN/Large.pdf");
    testSupport::writeFile (large, "");
    ASSERT_EQ (::truncate (large.getFullPathName().toRawUTF8(), 200000000), 0);

    juce::StringArray names;
    EXPECT_TRUE (PayloadBuilder::collectEntries (product.folder, names).wasOk());
    EXPECT_TRUE (names.contains ("Documents/Instructions/EN/Large.pdf"));
}
