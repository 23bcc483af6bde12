#include "engine/transaction/SpaceCheck.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace nativeInstaller;

namespace
{
    SpaceNeed filesIn (const juce::File& folder, std::vector<juce::int64> sizes, int folders = 0)
    {
        SpaceNeed need { folder, 0, 0, folders };
        need.fileSizes = std::move (sizes);
        return need;
    }
}

// A file takes whole blocks: one byte takes a block, a block and a byte take two; each folder made takes
// a block; and a margin is counted for the file system's own metadata.
TEST (SpaceCheck, countsBlocksNotBytes)
{
    testSupport::ThrowawayHome home;
    const auto folder = home.temporary();
    const auto block = roomFor (folder)->blockSize;

    const auto taken = [&] (std::vector<juce::int64> sizes, int folders = 0)
    {
        return spaceTakenOn (folder, { filesIn (folder, std::move (sizes), folders) });
    };

    EXPECT_GT (taken ({}).bytes, 0) << "the margin";
    EXPECT_GE (taken ({ 1 }).bytes - taken ({}).bytes, block) << "a block, and room for its entry";
    EXPECT_EQ (taken ({ block + 1 }).bytes - taken ({ 1 }).bytes, block);
    EXPECT_EQ (taken ({ block }).bytes, taken ({ 1 }).bytes);
    EXPECT_EQ (taken ({ 1, 1 }).bytes - taken ({ 1 }).bytes, block);
    EXPECT_EQ (taken ({ 1, 1 }, 1).bytes - taken ({ 1, 1 }).bytes, block) << "a folder";
    EXPECT_EQ (taken ({ 1, 1, 1 }, 2).entries - taken ({}).entries, 5);
}

// The needs of several folders on one file system are summed, a folder that does not exist yet counting on
// its nearest existing ancestor's: each alone fits, together they do not.
TEST (SpaceCheck, sumsTheNeedsOfFoldersOnOneFileSystem)
{
    testSupport::ThrowawayHome home;
    const auto first = home.temporary().getChildFile ("first");
    const auto second = home.temporary().getChildFile ("not there yet/second");
    const auto asked = roomFor (home.temporary());
    ASSERT_TRUE (asked.succeeded());
    const auto room = *asked;

    const auto half = room.bytesFree / 2 + room.blockSize;
    const auto one = filesIn (first, { half - 64 * room.blockSize });
    const auto other = filesIn (second, { half - 64 * room.blockSize });

    EXPECT_TRUE (checkSpace ({ one }).succeeded());
    EXPECT_TRUE (checkSpace ({ other }).succeeded());

    const auto both = checkSpace ({ one, other });
    ASSERT_FALSE (both.succeeded());
    EXPECT_EQ (both.failure().folder, first);
    EXPECT_FALSE (both.failure().ofEntries);
    EXPECT_EQ (both.failure().bytesNeeded, spaceTakenOn (second, { one, other }).bytes);
}

// Where the file system counts its entries, more files than it has entries free are a shortfall of
// entries, whatever the bytes.
TEST (SpaceCheck, countsEntriesWhereTheFileSystemDoes)
{
    testSupport::ThrowawayHome home;
    const auto room = *roomFor (home.temporary());

    if (room.entriesFree < 0)
        GTEST_SKIP() << "this file system counts no entries";

    // Beyond the free entries by a margin, as other processes may free some between the two looks.
    const auto beyondFree = room.entriesFree + std::max<juce::int64> (1000, room.entriesFree / 100);
    const auto many = filesIn (home.temporary(), std::vector<juce::int64> ((size_t) beyondFree, 0));
    const auto check = checkSpace ({ many });
    ASSERT_FALSE (check.succeeded());
    EXPECT_TRUE (check.failure().ofEntries);
}
