/*
 * Generates the sample product from a table of paths, exact sizes and content functions. For each
 * entry the main function calls the content function with the size and a seed derived from the
 * path, checks the length of the result and writes it below the target folder. Plug-in binaries
 * and PDF guides are made to the requested size, whereas fixed texts ignore size and seed, so for
 * them the table size is purely a check.
 */
#include "SampleProduct.h"

#include "EmbeddedTexts.h"
#include "PdfDocument.h"
#include "PluginBinary.h"
#include "PropertyLists.h"
#include "Texts.h"

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace sampleProduct
{
namespace
{
    struct ProductFile
    {
        std::string path;
        std::size_t size;
        std::function<std::string (std::size_t size, std::uint64_t seed)> contents;
    };

    /** A different, fixed seed for each file (FNV-1a of its path). */
    std::uint64_t seedFor (std::string_view path)
    {
        std::uint64_t hash = 0xcbf29ce484222325ull;

        for (auto c : path)
            hash = (hash ^ (unsigned char) c) * 0x100000001b3ull;

        return hash;
    }

    template <typename Function>
    std::function<std::string (std::size_t, std::uint64_t)> fixed (Function&& makeText)
    {
        // The callable is copied into the wrapper and runs only when the file is generated. The
        // explicit std::string conversion also accepts functions that return a string view.
        return [makeText] (std::size_t, std::uint64_t) { return std::string (makeText()); };
    }

    void addBundle (std::vector<ProductFile>& files, std::string_view folder, PluginFormat format,
                    std::size_t infoSize, std::size_t executableSize)
    {
        const auto contents = std::string (folder) + "/Contents/";

        files.push_back ({ contents + "Info.plist", infoSize, fixed ([format] { return infoPropertyList (format); }) });
        files.push_back ({ contents + "MacOS/Solar Canyon", executableSize, makePluginBinary });
        files.push_back ({ contents + "PkgInfo", 8, fixed (packageInfo) });
        files.push_back ({ contents + "Resources/CHANGELOG_PL_EN.txt", 1073, fixed (changelog) });
        // The digests are taken from the same changelog function that fills the resource file
        // above, so the two agree. Editing the changelog leaves this size alone, since digests
        // have a constant length, but the 1073 above must follow.
        files.push_back ({ contents + "_CodeSignature/CodeResources", 2460, fixed ([] { return codeResources (changelog()); }) });
    }

    struct GuideSizes
    {
        std::size_t installation, license, manual, quickStart;
    };

    void addInstructions (std::vector<ProductFile>& files, std::string_view code, Language language, GuideSizes sizes)
    {
        const auto folder = "Documents/Instructions/" + std::string (code) + "/";

        const auto guide = [language] (Guide kind)
        {
            // Language and kind are captured by value because this function has returned by the
            // time the PDF is made.
            return [language, kind] (std::size_t size, std::uint64_t seed) { return makePdf (guideTitlePage (kind, language), size, seed); };
        };

        files.push_back ({ folder + "Installation.pdf", sizes.installation, guide (Guide::installation) });
        files.push_back ({ folder + "License.txt", sizes.license, fixed ([language] { return licenseDocument (language); }) });
        files.push_back ({ folder + "Manual.pdf", sizes.manual, guide (Guide::manual) });
        files.push_back ({ folder + "Quick_Start.pdf", sizes.quickStart, guide (Guide::quickStart) });
    }

    /** Every file in the order the payload archive lists them, with the size it must have. */
    std::vector<ProductFile> productFiles()
    {
        std::vector<ProductFile> files;
        // Each bundle adds 5 files and each language 4, so with the notices the total is 5 + 3 * 4
        // + 1 + 5 = 23.
        addBundle (files, "AU/Solar Canyon.component", PluginFormat::audioUnit, 1621, 12830928);
        addInstructions (files, "EN", Language::english, { 128607, 2846, 1431632, 761127 });
        addInstructions (files, "FR", Language::french, { 130775, 3421, 1436465, 761832 });
        addInstructions (files, "PL", Language::polish, { 132960, 3151, 1437913, 762138 });
        files.push_back ({ "Documents/THIRD_PARTY_NOTICES.txt", 108044, fixed (thirdPartyNotices) });
        addBundle (files, "VST3/Solar Canyon.vst3", PluginFormat::vst3, 872, 12847392);
        return files;
    }

    void writeFile (const std::filesystem::path& file, const std::string& bytes)
    {
        std::filesystem::create_directories (file.parent_path());
        std::ofstream stream (file, std::ios::binary | std::ios::trunc);
        stream.write (bytes.data(), (std::streamsize) bytes.size());
        // Closing flushes the buffered bytes, so the check below also catches a write that fails
        // only at that point.
        stream.close();

        if (! stream)
            throw std::runtime_error ("cannot write " + file.string());
    }
}

void writeSampleProduct (const std::filesystem::path& folder)
{
    for (const auto& file : productFiles())
    {
        const auto bytes = file.contents (file.size, seedFor (file.path));

        // Checked before writing, so a file of the wrong length never reaches the disk. Files from
        // earlier entries stay there.
        if (bytes.size() != file.size)
            throw std::logic_error (file.path + " came out at " + std::to_string (bytes.size())
                                      + " bytes instead of " + std::to_string (file.size));

        writeFile (folder / file.path, bytes);
    }
}
}
