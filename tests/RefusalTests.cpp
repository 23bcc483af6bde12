#include "engine/payload/Refusal.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    // The enumerators of Refusal in the order the header declares them, read from the header itself.
    juce::StringArray declaredRefusals()
    {
        const auto header = juce::File (TESTS_SOURCE_DIR).getSiblingFile ("engine/payload/Refusal.h").loadFileAsString();
        const auto body = header.fromFirstOccurrenceOf ("enum class Refusal", false, false).upToFirstOccurrenceOf ("};", false, false);

        juce::StringArray names;

        for (auto& line : juce::StringArray::fromLines (body))
        {
            const auto name = line.upToFirstOccurrenceOf ("//", false, false).trim().trimCharactersAtEnd (",");

            if (name.isNotEmpty() && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
                names.add (name);
        }

        return names;
    }
}

// The log names a refusal by its enumerator, so that the name stays what the code calls it.
TEST (Refusal, eachIsNamedByItsEnumerator)
{
    const auto declared = declaredRefusals();
    ASSERT_GT (declared.size(), 30);

    for (int i = 0; i < declared.size(); ++i)
        EXPECT_EQ (refusalName ((Refusal) i), declared[i]) << i;
}
