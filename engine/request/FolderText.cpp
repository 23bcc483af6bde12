/*
 * Turns the text of a folder into a juce::File, or into no value when a step refuses it. The steps
 * run in a fixed order: refused characters, then the home folder, then parent folders, which need
 * the absolute path that the expansion gives. The check of the length limits stands apart:
 * folderFromText does not make it, so a caller has to ask for it.
 */
#include "engine/request/FolderText.h"

#include "engine/common/PathText.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>

namespace nativeInstaller
{
    namespace
    {
        bool isRefusedCharacter (juce::juce_wchar character)
        {
            return character < 0x20
                || (character >= 0x7f && character <= 0x9f)
                || character == '"'
                || (character >= 0xd800 && character <= 0xdfff);   // a byte that was not UTF-8 (PathText.h)
        }

        bool holdsRefusedCharacter (const juce::String& text)
        {
            for (auto character = text.getCharPointer(); ! character.isEmpty(); ++character)
                if (isRefusedCharacter (*character))
                    return true;

            return false;
        }

        // "~" stands for the user's home folder and "~name" for that user's.
        std::optional<juce::String> withHomeExpanded (const juce::String& text)
        {
            if (text.startsWithChar ('/'))
                return text;

            // An empty or relative text ends here; it is not resolved against the working folder.
            if (! text.startsWithChar ('~'))
                return {};

            const auto first = text.upToFirstOccurrenceOf ("/", false, false);
            const auto rest = text.substring (first.length());

            if (first == "~")
                return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + rest;

            // An unknown name gives null. The record may be overwritten by a later call, so its
            // path is copied at once.
            if (auto* account = ::getpwnam (first.substring (1).toRawUTF8()))
                return juce::String::fromUTF8 (account->pw_dir) + rest;

            return {};
        }

        // Everything up to the last ".." is resolved by the system, which follows each symbolic link before
        // it goes up; the rest is taken as it stands.
        std::optional<juce::String> withParentsResolved (const juce::String& path)
        {
            juce::StringArray components;
            components.addTokens (path, "/", "");

            auto lastParent = -1;

            for (int i = 0; i < components.size(); ++i)
                if (components[i] == "..")
                    lastParent = i;

            if (lastParent < 0)
                return path;

            char resolved[PATH_MAX];

            // For "/a/b/../c" this resolves "/a/b/.."; if b links to "/x/y", that is "/x" and the
            // result "/x/c". It fails when that part does not exist, while the rest need not exist
            // yet.
            if (::realpath (components.joinIntoString ("/", 0, lastParent + 1).toRawUTF8(), resolved) == nullptr)
                return {};

            const auto rest = components.joinIntoString ("/", lastParent + 1);
            return juce::String::fromUTF8 (resolved) + (rest.isEmpty() ? "" : "/" + rest);
        }
    }

    std::optional<juce::File> folderFromText (const juce::String& text)
    {
        if (holdsRefusedCharacter (text))
            return {};

        const auto expanded = withHomeExpanded (text);

        if (! expanded)
            return {};

        const auto resolved = withParentsResolved (*expanded);

        if (! resolved)
            return {};

        return juce::File (*resolved);
    }

    bool exceedsPathLimits (const juce::File& path)
    {
        const auto bytes = bytesOfText (path.getFullPathName());

        // PATH_MAX counts the terminating null, hence ">="; NAME_MAX does not, hence ">" below.
        if (bytes.size() >= PATH_MAX)
            return true;

        size_t nameStart = 0;

        // Running to the size itself measures the last name, which no slash ends: "/ab/c" gives
        // lengths 0, 2 and 1.
        for (size_t at = 0; at <= bytes.size(); ++at)
        {
            if (at < bytes.size() && bytes[at] != '/')
                continue;

            if (at - nameStart > NAME_MAX)
                return true;

            nameStart = at + 1;
        }

        return false;
    }
}
