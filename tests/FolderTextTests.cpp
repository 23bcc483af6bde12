/*
 * Checks how a folder given as text becomes an absolute path or is refused, and where a path
 * becomes too long. The first test runs a table of texts through folderFromText inside a throwaway
 * home, because "~" and ".." are resolved against real folders. The second calls exceedsPathLimits
 * on paths just inside and just outside the system's limits, and needs nothing on disk.
 */
#include "engine/request/FolderText.h"
#include "engine/common/PathText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

TEST (FolderText, takesTheTextExactlyOrRefusesIt)
{
    testSupport::ThrowawayHome home;
    const auto root = home.home().getFullPathName();
    home.home().getChildFile ("real/sub").createDirectory();
    // "link" points at real/sub, so going up from it leads to "real". That is why "/link/../VST3"
    // gives "/real/VST3" and not "/VST3".
    home.home().getChildFile ("real/sub").createSymbolicLink (home.home().getChildFile ("link"), true);

    struct Case { juce::String text; juce::String folder; };   // an empty folder: refused

    // A trailing blank is kept, as it may belong to a folder's name. A byte that is not UTF-8 is
    // refused while a genuine U+FFFD is accepted, so textOfBytes must keep the two apart.
    const Case cases[] {
        { root + "/VST3",                                root + "/VST3" },
        { root + "/My Plug-Ins/VST3 ",                   root + "/My Plug-Ins/VST3 " },
        { root + "/a/./b//c/",                           root + "/a/b/c" },
        { "~/VST3",                                      root + "/VST3" },
        { "~",                                           root },
        { "~/../" + home.home().getFileName() + "/V",    root + "/V" },
        { root + "/link/../VST3",                        root + "/real/VST3" },       // as the shell goes up
        { root + "/link/../x/../VST3",                   {} },                        // "x" does not exist
        { root + "/missing/../VST3",                     {} },
        { "~nosuchuserhere/VST3",                        {} },
        { "relative/VST3",                               {} },
        { " " + root + "/VST3",                          {} },
        { "",                                            {} },
        { root + "/My\tPlug",                            {} },
        { root + "/My\nPlug",                            {} },
        { root + "/My\rPlug",                            {} },
        { root + "/My" + juce::String::charToString (0x7f) + "Plug", {} },
        { root + "/My" + juce::String::charToString (0x85) + "Plug", {} },
        { root + "/My \"Plug",                           {} },
        { root + "/My" + nativeInstaller::textOfBytes ("\xff") + "Plug", {} },   // a byte that was not UTF-8
        { root + "/My" + juce::String::charToString (0xfffd) + "Plug", root + "/My" + juce::String::charToString (0xfffd) + "Plug" },
        { root + juce::String::fromUTF8 ("/M\xc3\xb3j Plug-in"),   root + juce::String::fromUTF8 ("/M\xc3\xb3j Plug-in") },
        { root + juce::String::fromUTF8 ("/\xf0\x9f\x8e\xb9 Plug-Ins"), root + juce::String::fromUTF8 ("/\xf0\x9f\x8e\xb9 Plug-Ins") },
    };

    for (auto& c : cases)
    {
        // A refusal is turned into the empty string, which is how the table writes it.
        const auto folder = nativeInstaller::folderFromText (c.text);
        EXPECT_EQ (folder ? folder->getFullPathName() : juce::String(), c.folder) << "text: " << c.text;
    }
}

// Past the system's limits for a path or for one name in it, a folder is refused by that reason.
TEST (FolderText, pathLimitsAreTheSystems)
{
    const auto name = [] (int length) { return juce::String::repeatedString ("a", length); };

    // A name of exactly NAME_MAX is allowed and one more is not, whether it comes last or in the
    // middle.
    EXPECT_FALSE (nativeInstaller::exceedsPathLimits (juce::File ("/Users/me/" + name (NAME_MAX))));
    EXPECT_TRUE (nativeInstaller::exceedsPathLimits (juce::File ("/Users/me/" + name (NAME_MAX + 1))));
    EXPECT_TRUE (nativeInstaller::exceedsPathLimits (juce::File ("/Users/" + name (NAME_MAX + 1) + "/VST3")));
    // Each part is ten characters, far below NAME_MAX, so only the total counts. With a PATH_MAX
    // of 1024, which includes the closing null, 102 parts make 1020 and pass, while 103 make 1030
    // and do not.
    EXPECT_FALSE (nativeInstaller::exceedsPathLimits (juce::File (juce::String::repeatedString ("/" + name (9), (PATH_MAX - 1) / 10))));
    EXPECT_TRUE (nativeInstaller::exceedsPathLimits (juce::File (juce::String::repeatedString ("/" + name (9), PATH_MAX / 10 + 1))));
}
