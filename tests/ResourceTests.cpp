/*
 * Checks the files compiled into the program through InstallerData: the name tables and look-ups,
 * the bytes against the files in the resources folder, and the archive held in backend_exe. The
 * first and third tests walk the resources table, and the last one reads the archive's own records
 * and then unpacks it.
 */
#include "engine/front/EmbeddedPayload.h"
#include "engine/payload/Extraction.h"
#include <InstallerData.h>

#include <gtest/gtest.h>

namespace
{
    struct Resource
    {
        const char* name;
        const char* fileName;
        const char* data;
        int size;
    };

    // The order matters: row i is compared with entry i of both generated tables.
    const Resource resources[] {
        { "backend_exe",     "backend.exe",     InstallerData::backend_exe,     InstallerData::backend_exeSize },
        { "LICENSE_EN_txt",  "LICENSE_EN.txt",  InstallerData::LICENSE_EN_txt,  InstallerData::LICENSE_EN_txtSize },
        { "LICENSE_PL_txt",  "LICENSE_PL.txt",  InstallerData::LICENSE_PL_txt,  InstallerData::LICENSE_PL_txtSize },
        { "LICENSE_FR_txt",  "LICENSE_FR.txt",  InstallerData::LICENSE_FR_txt,  InstallerData::LICENSE_FR_txtSize },
        { "BodyRegular_ttf", "BodyRegular.ttf", InstallerData::BodyRegular_ttf, InstallerData::BodyRegular_ttfSize },
        { "BodyBold_ttf",    "BodyBold.ttf",    InstallerData::BodyBold_ttf,    InstallerData::BodyBold_ttfSize },
    };

    juce::uint32 littleEndian32 (const char* bytes)
    {
        return juce::ByteOrder::littleEndianInt (bytes);
    }
}

TEST (Resources, tablesAndLookUpsNameEverySixInOrder)
{
    // Stops here on another count, as the loop below indexes both tables up to 5.
    ASSERT_EQ (InstallerData::namedResourceListSize, 6);

    for (int i = 0; i < 6; ++i)
    {
        auto& resource = resources[i];
        EXPECT_STREQ (InstallerData::namedResourceList[i], resource.name);
        EXPECT_STREQ (InstallerData::originalFilenames[i], resource.fileName);
        EXPECT_STREQ (InstallerData::getNamedResourceOriginalFilename (resource.name), resource.fileName);

        // Starts at -1, so that a look-up that leaves the size alone is noticed; an unknown name
        // has to set it to 0.
        int size = -1;
        // Both sides are char pointers, so this compares addresses: the look-up must return the
        // very array, not an equal copy.
        EXPECT_EQ (InstallerData::getNamedResource (resource.name, size), resource.data) << resource.name;
        EXPECT_EQ (size, resource.size) << resource.name;
    }
}

TEST (Resources, unknownNamesFindNothingAndAHashTwinFindsTheResource)
{
    for (auto* name : { "backend.exe", "", "BACKEND_EXE", "backend_ex" })
    {
        int size = -1;
        EXPECT_EQ (InstallerData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
        EXPECT_EQ (InstallerData::getNamedResourceOriginalFilename (name), nullptr) << name;
    }

    int size = -1;
    EXPECT_EQ (InstallerData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);

    // "backend_exe" with its last two bytes changed so that 31 * first + second stays the same: the hash
    // selects the payload, and only the exact name has an original file name.
    auto twin = juce::String ("backend_e") + (char) ('x' + 1) + (char) ('e' - 31);
    // The twin is "backend_eyF": 31 * 120 + 101 for "xe" and 31 * 121 + 70 for "yF" are both 3821.
    EXPECT_EQ (InstallerData::getNamedResource (twin.toRawUTF8(), size), InstallerData::backend_exe);
    EXPECT_EQ (size, InstallerData::backend_exeSize);
    EXPECT_EQ (InstallerData::getNamedResourceOriginalFilename (twin.toRawUTF8()), nullptr);
}

TEST (Resources, eachHoldsItsFileAndAZeroByteAfterIt)
{
    for (auto& resource : resources)
    {
        EXPECT_EQ (resource.data[resource.size], 0) << resource.name;

        // The archive is not compared with a file here; the last test checks its structure
        // instead.
        if (juce::String (resource.name) == "backend_exe")
            continue;

        juce::MemoryBlock file;
        ASSERT_TRUE (juce::File (TESTS_SOURCE_DIR).getChildFile ("../resources").getChildFile (resource.fileName).loadFileAsData (file));
        EXPECT_EQ (juce::MemoryBlock (resource.data, (size_t) resource.size), file) << resource.name;
    }
}

TEST (Resources, thePayloadIsAWholeArchiveThatEndsAtItsSize)
{
    auto* payload = InstallerData::backend_exe;
    auto size = (juce::uint32) InstallerData::backend_exeSize;
    // Must stop the test when it fails: with fewer than 22 bytes the end pointer below would lie
    // before the array.
    ASSERT_GT (size, 22u);

    EXPECT_EQ (littleEndian32 (payload), 0x04034b50u);

    // The end record closes the archive exactly: its central directory ends where the record begins.
    auto* end = payload + size - 22;
    ASSERT_EQ (littleEndian32 (end), 0x06054b50u);
    // Offset 16 holds where the central directory starts and offset 12 its length. A directory of
    // 100 bytes at 1000 would need a payload of 1122 bytes.
    EXPECT_EQ (littleEndian32 (end + 16) + littleEndian32 (end + 12), size - 22);

    auto folder = juce::File::createTempFile ("payload");
    folder.createDirectory();
    auto files = nativeInstaller::unpackArchive (nativeInstaller::embeddedArchive(), folder);
    // Deleted before the result is checked, so the folder goes whether or not unpacking worked.
    folder.deleteRecursively();
    EXPECT_TRUE (files);
}
