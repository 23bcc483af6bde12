#include "engine/Backend.h"
#include "engine/FileDigest.h"
#include "engine/Payload.h"
#include "engine/PayloadLayout.h"
#include "engine/ResultCodes.h"
#include "engine/Transaction.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace
{
    using testSupport::ThrowawayHome;

    ManifestFiles embeddedManifest()
    {
        auto folder = juce::File::createTempFile ("manifest");
        folder.createDirectory();
        auto files = unpackPayload (folder);
        folder.deleteRecursively();
        return files.value_or (ManifestFiles());
    }

    juce::File installedFile (const ThrowawayHome& home, const juce::String& path)
    {
        return payloadLayout::installedFile (path, home.vst3Folder(), home.home());
    }

    void expectInstalled (const ThrowawayHome& home)
    {
        auto files = embeddedManifest();
        ASSERT_FALSE (files.isEmpty());

        for (auto& file : files)
            EXPECT_EQ (fileDigest (installedFile (home, file.path)), file.sha256) << file.path;
    }

    bool executableByAll (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0111) == 0111;
    }

    // Nothing transient is left: no staged or backed-up sibling and no extraction folder.
    void expectNoLeftovers (const ThrowawayHome& home)
    {
        for (auto& path : testSupport::listTree (home.home()))
            EXPECT_FALSE (path.contains (".new-") || path.contains (".old-")) << path;

        EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
    }

    int installInto (const juce::File& vst3Folder)
    {
        return backend ("/S /ACCEPTLICENSE /VST3DIR=\"" + vst3Folder.getFullPathName() + "\"");
    }
}

TEST (Transaction, firstInstallationCreatesEveryItem)
{
    ThrowawayHome home;

    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);

    expectInstalled (home);
    expectNoLeftovers (home);
    EXPECT_TRUE (executableByAll (home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon")));
    EXPECT_TRUE (executableByAll (home.componentsFolder().getChildFile ("Solar Canyon.component/Contents/MacOS/Solar Canyon")));
}

TEST (Transaction, reinstallationReplacesEachItemWholeAndKeepsItsNeighbours)
{
    ThrowawayHome home;
    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);

    auto onlyInOldBundle = home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/Resources/Old.txt");
    auto userFileInInstructions = home.documentsFolder().getChildFile ("Instructions/EN/My notes.txt");
    auto besideInstructions = home.documentsFolder().getChildFile ("Presets.txt");
    auto besideBundle = home.vst3Folder().getChildFile ("Other Plug-in.vst3/Contents/Info.plist");
    auto oldNotices = home.documentsFolder().getChildFile ("THIRD_PARTY_NOTICES.txt");

    for (auto& file : { onlyInOldBundle, userFileInInstructions, besideInstructions, besideBundle })
        testSupport::writeFile (file, "the user's");

    testSupport::writeFile (oldNotices, "old notices");
    home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon").setExecutePermission (false);

    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);

    EXPECT_FALSE (onlyInOldBundle.exists());
    EXPECT_FALSE (userFileInInstructions.exists());
    EXPECT_TRUE (besideInstructions.existsAsFile());
    EXPECT_TRUE (besideBundle.existsAsFile());
    expectInstalled (home);
    expectNoLeftovers (home);
    EXPECT_TRUE (executableByAll (home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon")));
}

TEST (Transaction, destinationThroughARegularFileFailsBeforeAnythingMoves)
{
    ThrowawayHome home;
    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);
    auto before = testSupport::readTree (home.home());

    auto blocker = home.home().getChildFile ("not-a-folder");
    testSupport::writeFile (blocker, "a file");

    EXPECT_EQ (installInto (blocker.getChildFile ("VST3")), resultFailed);

    blocker.deleteFile();
    EXPECT_EQ (testSupport::readTree (home.home()), before);
    expectNoLeftovers (home);
}

// Staging copies from the temporary folder to the destinations, which often lie on another file system;
// the kernel then refuses its direct copy and the data goes through a buffer.
TEST (Transaction, installsOntoAnotherFileSystem)
{
    ThrowawayHome home;
    auto mountPoint = home.vst3Folder();
    mountPoint.createDirectory();

    auto mount = "mount -t tmpfs -o size=64m tmpfs \"" + mountPoint.getFullPathName() + "\" 2>/dev/null";

    if (std::system (mount.toRawUTF8()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";

    auto installed = installInto (home.vst3Folder());
    auto reinstalled = installInto (home.vst3Folder());
    expectInstalled (home);
    expectNoLeftovers (home);

    std::system (("umount \"" + mountPoint.getFullPathName() + "\"").toRawUTF8());
    EXPECT_EQ (installed, resultSuccess);
    EXPECT_EQ (reinstalled, resultSuccess);
}

// A run stopped from outside can leave a staged copy, a backup beside an item that is in place, and an
// item that is missing with its previous version only under its ".old-" name.
TEST (Transaction, leftoversOfAnInterruptedRunAreClearedAndAMissingItemComesBackFirst)
{
    ThrowawayHome home;
    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);
    const auto before = testSupport::readTree (home.home());

    const auto id = juce::String::repeatedString ("0", 32);
    const auto component = home.componentsFolder().getChildFile ("Solar Canyon.component");
    const auto notices = home.documentsFolder().getChildFile ("THIRD_PARTY_NOTICES.txt");
    ASSERT_TRUE (component.moveFileTo (component.getSiblingFile (component.getFileName() + ".old-" + id)));
    testSupport::writeFile (home.documentsFolder().getChildFile ("Instructions.new-" + id + "/EN/License.txt"), "part");
    testSupport::writeFile (notices.getSiblingFile (notices.getFileName() + ".old-" + id), "older notices");

    // A failing run puts the missing item back and removes the staged copy before it fails; the backup
    // beside the notices stays, since nothing was committed.
    auto blocker = home.home().getChildFile ("not-a-folder");
    testSupport::writeFile (blocker, "a file");
    EXPECT_EQ (installInto (blocker.getChildFile ("VST3")), resultFailed);
    blocker.deleteFile();

    auto afterFailure = testSupport::readTree (home.home());
    EXPECT_EQ (afterFailure.erase ("Library/Application Support/KORVEL/SOLAR CANYON/THIRD_PARTY_NOTICES.txt.old-" + id), 1u);
    EXPECT_EQ (afterFailure, before);

    ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);
    expectInstalled (home);
    expectNoLeftovers (home);
}

// Each way the transaction can fail is told apart, and each puts every previous item back.
TEST (Transaction, eachFailureIsNamedAndPutsEveryPreviousItemBack)
{
    using nativeInstaller::TransactionFailure;
    using Prepare = std::function<void (nativeInstaller::TransactionInputs&)>;

    struct Case
    {
        Prepare prepare;
        const char* failingCall;
        const char* pathPart;
        TransactionFailure expected;
    };

    const auto inWorkFolder = [] (const char* path, std::function<void (const juce::File&)> change) -> Prepare
    {
        return [=] (auto& inputs) { change (inputs.workFolder.getChildFile (path)); };
    };

    const Case cases[] {
        { [] (auto& inputs)
          {
              const auto component = inputs.homeFolder.getChildFile ("Library/Audio/Plug-Ins/Components/Solar Canyon.component");
              component.moveFileTo (component.getSiblingFile ("Solar Canyon.component.old-" + juce::String::repeatedString ("0", 32)));
          },                                                          "renameat2", ".old-",          TransactionFailure::previousItemNotPutBack },
        { inWorkFolder ("Documents/Instructions", [] (auto& item) { item.deleteRecursively(); }),
                                                                      nullptr, "",                   TransactionFailure::payloadItemMissing },
        { [] (auto& inputs) { inputs.homeFolder = inputs.vst3Folder.getChildFile ("Solar Canyon.vst3"); },
                                                                      nullptr, "",                   TransactionFailure::destinationIsHomeFolder },
        { [] (auto& inputs)
          {
              testSupport::writeFile (inputs.homeFolder.getChildFile ("blocker"), "a file");
              inputs.vst3Folder = inputs.homeFolder.getChildFile ("blocker/VST3");
          },                                                          nullptr, "",                   TransactionFailure::parentFolderNotCreated },
        { inWorkFolder ("VST3/Solar Canyon.vst3/Contents/Dangling",
                        [] (auto& link) { juce::File ("/nowhere").createSymbolicLink (link, true); }),
                                                                      nullptr, "",                   TransactionFailure::copyFailed },
        { {},                                                         "fsync", ".new-",              TransactionFailure::stagedCopyNotFlushed },
        { {},                                                         "renameat2", "Components/Solar Canyon.component",
                                                                                                     TransactionFailure::previousItemNotMovedAside },
        { {},                                                         "renameat2", "Solar Canyon.component.new-",
                                                                                                     TransactionFailure::newItemNotMovedIn },
        { inWorkFolder ("Documents/THIRD_PARTY_NOTICES.txt", [] (auto& file) { file.appendText ("changed"); }),
                                                                      nullptr, "",                   TransactionFailure::digestMismatch },
        { {},                                                         "chmod", "MacOS/Solar Canyon", TransactionFailure::executePermissionNotSet },
        { {},                                                         "fsync", "Solar Canyon.component/Contents/MacOS",
                                                                                                     TransactionFailure::swapNotFlushed },
    };

    for (auto& c : cases)
    {
        ThrowawayHome home;
        ASSERT_EQ (installInto (home.vst3Folder()), resultSuccess);
        testSupport::writeFile (home.vst3Folder().getChildFile ("Solar Canyon.vst3/Contents/Old.txt"), "the previous version's");

        const auto workFolder = home.temporary().getChildFile ("work");
        workFolder.createDirectory();
        const auto files = unpackPayload (workFolder);
        ASSERT_TRUE (files);

        nativeInstaller::TransactionInputs inputs { home.vst3Folder(), home.home(), workFolder, *files };

        if (c.prepare)
            c.prepare (inputs);

        const auto before = testSupport::readTree (home.home());
        std::optional<TransactionFailure> failure;

        {
            std::optional<testSupport::FailingCall> failing;

            if (c.failingCall != nullptr)
                failing.emplace (c.failingCall, c.pathPart);

            if (const auto fault = nativeInstaller::runTransaction (inputs))
                failure = fault->step;
        }

        const auto name = juce::String ((int) c.expected);
        EXPECT_EQ (failure, c.expected) << "case " << name;
        EXPECT_EQ (testSupport::readTree (home.home()), before) << "case " << name;
    }
}
