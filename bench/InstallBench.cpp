#include "engine/files/FileDigest.h"
#include "engine/operations/Installation.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/request/CommandLine.h"
#include "engine/common/ResultCodes.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <vector>

// install-bench: the installation path and the parts of its work, run on payload archives given on the
// command line, so that scaled archives can be measured without building an installer around each.
//
//   install-bench install <archive>            one silent installation into $HOME, as the installer does it
//   install-bench inflate <archive> <runs>     inflate every entry into memory
//   install-bench extract <archive> <runs>     extract with JUCE's ZipFile, as the installation does
//   install-bench digest <folder> <runs>       our file digest of every file below the folder
//   install-bench portable-digest <folder> <runs>  the same with JUCE's SHA256
//   install-bench copy <folder> <runs>         copy the folder with JUCE's File, as the transaction does
//
// The timing commands print "<command> <median milliseconds> <bytes>".
namespace
{
    using Clock = std::chrono::steady_clock;

    double medianMilliseconds (int runs, const std::function<void()>& prepare, const std::function<void()>& work)
    {
        std::vector<double> times;

        for (int i = 0; i < runs; ++i)
        {
            prepare();
            auto start = Clock::now();
            work();
            times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        }

        std::sort (times.begin(), times.end());
        return times[times.size() / 2];
    }

    juce::File argumentFile (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    // Deletes a folder with everything in it when the scope is left.
    struct RemovedOnExit
    {
        juce::File folder;
        ~RemovedOnExit() { folder.deleteRecursively (false); }
    };

    // The archive is mapped from its file and read in place, as the installer reads its embedded payload.
    juce::ZipFile openMapped (const juce::MemoryMappedFile& archive)
    {
        return juce::ZipFile (std::make_unique<juce::MemoryInputStream> (archive.getData(), archive.getSize(), false).release(), true);
    }

    // The installer's own installation, of a mapped archive file instead of the executable's constant data.
    int install (const juce::File& archiveFile)
    {
        juce::MemoryMappedFile archive (archiveFile, juce::MemoryMappedFile::readOnly);

        if (archive.getData() == nullptr)
            return nativeInstaller::resultFailed;

        const auto vst3Folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                    .getChildFile (nativeInstaller::payloadLayout::defaultVst3Folder);
        const auto installed = nativeInstaller::installArchive (archive.getData(), archive.getSize(), vst3Folder, false,
                                                                nativeInstaller::installationLockPatience);
        return installed ? nativeInstaller::resultSuccess : nativeInstaller::resultFailed;
    }

    juce::int64 inflateAll (const juce::MemoryMappedFile& mapping)
    {
        constexpr int bufferSize = 256 * 1024;
        juce::HeapBlock<char> buffer (bufferSize);
        juce::int64 total = 0;
        auto archive = openMapped (mapping);

        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            std::unique_ptr<juce::InputStream> entry (archive.createStreamForEntry (i));

            for (int size; (size = entry->read (buffer, bufferSize)) > 0;)
                total += size;
        }

        return total;
    }

    juce::int64 totalSize (const juce::Array<juce::File>& files)
    {
        juce::int64 total = 0;

        for (auto& file : files)
            total += file.getSize();

        return total;
    }

    juce::Array<juce::File> filesBelow (const juce::File& folder)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, true);
        files.sort();
        return files;
    }

    void print (const juce::String& command, double milliseconds, juce::int64 bytes)
    {
        std::cout << command << " " << juce::String (milliseconds, 2) << " " << bytes << std::endl;
    }

    int timeDigests (const juce::String& command, const juce::File& folder, int runs,
                     juce::String (*digest) (const juce::File&))
    {
        auto files = filesBelow (folder);
        auto ok = true;

        auto milliseconds = medianMilliseconds (runs, [] {}, [&]
        {
            for (auto& file : files)
                ok = digest (file).length() == 64 && ok;
        });

        print (command, milliseconds, totalSize (files));
        return ok ? 0 : 1;
    }

    int run (const juce::StringArray& arguments)
    {
        auto command = arguments[0];

        if (command == "install" && arguments.size() == 2)
            return install (argumentFile (arguments[1]));

        if (arguments.size() != 3)
            return 2;

        auto target = argumentFile (arguments[1]);
        auto runs = juce::jmax (1, arguments[2].getIntValue());
        auto scratch = juce::File::createTempFile ("install-bench");

        RemovedOnExit cleanup { scratch };

        if (command == "inflate")
        {
            juce::MemoryMappedFile mapping (target, juce::MemoryMappedFile::readOnly);
            juce::int64 bytes = 0;
            auto milliseconds = medianMilliseconds (runs, [] {}, [&] { bytes = inflateAll (mapping); });
            print (command, milliseconds, bytes);
            return bytes > 0 ? 0 : 1;
        }

        if (command == "extract")
        {
            juce::MemoryMappedFile mapping (target, juce::MemoryMappedFile::readOnly);
            auto ok = true;
            auto milliseconds = medianMilliseconds (runs,
                                                    [&] { scratch.deleteRecursively(); scratch.createDirectory(); },
                                                    [&] { ok = openMapped (mapping).uncompressTo (scratch, true).wasOk() && ok; });
            print (command, milliseconds, totalSize (filesBelow (scratch)));
            return ok ? 0 : 1;
        }

        if (command == "copy")
        {
            auto ok = true;
            auto milliseconds = medianMilliseconds (runs,
                                                    [&] { scratch.deleteRecursively(); },
                                                    [&] { ok = target.copyDirectoryTo (scratch) && ok; });
            print (command, milliseconds, totalSize (filesBelow (scratch)));
            return ok ? 0 : 1;
        }

        if (command == "digest")
            return timeDigests (command, target, runs, nativeInstaller::fileDigest);

        if (command == "portable-digest")
            return timeDigests (command, target, runs, nativeInstaller::portableFileDigest);

        return 2;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.isEmpty())
    {
        std::cerr << "usage: install-bench install <archive> | inflate|extract <archive> <runs>"
                     " | digest|portable-digest|copy <folder> <runs>\n";
        return 2;
    }

    auto result = run (arguments);

    if (result == 2)
        std::cerr << "install-bench: unknown command or wrong arguments\n";

    return result;
}
