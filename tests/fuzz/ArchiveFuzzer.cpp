// A libFuzzer target over the payload reader: every input is taken as archive bytes and unpacked into a
// fresh folder three levels down a private sandbox. Whatever the input, nothing may appear in the sandbox
// outside that folder, and no symbolic link may appear inside it.
#include "../FolderChecks.h"

#include "engine/payload/Extraction.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    // A private folder in the temporary folder, removed when the fuzzer ends.
    struct Sandbox
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("archive-fuzzer-" + juce::Uuid().toString());

        Sandbox()  { folder.getChildFile ("outer/inner").createDirectory(); }
        ~Sandbox() { folder.deleteRecursively (false); }
    };

    const juce::File& sandbox()
    {
        static const Sandbox instance;
        return instance.folder;
    }

    bool holdsOnly (const juce::File& folder, const juce::String& name)
    {
        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
        return children.size() == 1 && children.getReference (0).getFileName() == name;
    }
}

// The entry point that libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto inner = sandbox().getChildFile ("outer/inner");
    auto folder = inner.getChildFile ("extracted");
    folder.createDirectory();

    auto files = nativeInstaller::unpackArchive ({ data, size }, folder);

    if (! holdsOnly (sandbox(), "outer") || ! holdsOnly (sandbox().getChildFile ("outer"), "inner")
        || ! holdsOnly (inner, "extracted") || holdsSymbolicLink (folder))
        std::abort();

    // Whatever passed every check was listed by the manifest with its digest.
    if (files && files->isEmpty())
        std::abort();

    folder.deleteRecursively (false);
    return 0;
}
