/*
 * Runs safePath over a table of paths and expected verdicts, printing the path of any row that
 * disagrees without stopping at it.
 */
#include "engine/payload/SafePath.h"

#include <gtest/gtest.h>

TEST (SafePath, acceptsOnlyPlainRelativePaths)
{
    struct Case { const char* path; bool safe; };

    // Dots matter only when they are the whole component: "b..c" and "..." are ordinary names,
    // while "." and ".." are refused wherever they stand. The spelling decides, not where the path
    // leads, so "a/./b" is refused although it stays inside. A backslash or a colon is enough for
    // refusal anywhere in the path.
    const Case cases[] {
        { "VST3/Solar Canyon.vst3/Contents/Info.plist", true },
        { "manifest.json",                              true },
        { ".hidden/file",                               true },   // a component may begin with a dot
        { "a/b..c/d",                                   true },   // or hold two dots inside
        { "a/.../b",                                    true },   // or be three dots
        { "",                                           false },
        { "/etc/passwd",                                false },
        { "a//b",                                       false },
        { "folder/",                                    false },  // a directory entry
        { "./a",                                        false },
        { "a/./b",                                      false },
        { "../a",                                       false },
        { "a/../../b",                                  false },
        { "a/..",                                       false },
        { "..",                                         false },
        { "a\\b",                                       false },
        { "C:/a",                                       false },
        { "a:b",                                        false },
    };

    for (auto& c : cases)
        EXPECT_EQ (nativeInstaller::safePath (c.path), c.safe) << "path: \"" << c.path << "\"";
}
