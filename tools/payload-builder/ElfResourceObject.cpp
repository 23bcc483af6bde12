#include "ElfResourceObject.h"

#include <elf.h>

namespace
{
    // The linker reads one input section at a time into memory, so this bounds its memory.
    constexpr juce::int64 sectionSize = 4 * 1024 * 1024;

    constexpr juce::uint64 firstSectionAlignment = 16;

    // The x86-64 psABI's flag for sections outside the small code model; glibc's elf.h lacks it.
    constexpr juce::uint64 x86LargeSectionFlag = 0x10000000;
    constexpr juce::uint64 tableAlignment = 8;

    juce::uint64 alignUp (juce::uint64 value, juce::uint64 alignment)
    {
        return (value + alignment - 1) / alignment * alignment;
    }

    // The identity (class, byte order, machine, flags) of the objects the compiler makes here, taken
    // from this program's own header, which that compiler made.
    std::optional<Elf64_Ehdr> ownHeader()
    {
        juce::FileInputStream self (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
        Elf64_Ehdr header {};

        if (! self.openedOk() || self.read (&header, sizeof (header)) != (int) sizeof (header)
            || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
            return {};

        return header;
    }

    // Resources far from the code on x86-64, in the large read-only data that the linker places after
    // everything else, so that the program's own references never have to reach across them.
    struct PayloadSection
    {
        const char* name;
        juce::uint64 flags;
    };

    PayloadSection payloadSection (const Elf64_Ehdr& header)
    {
        if (header.e_machine == EM_X86_64)
            return { ".lrodata.installer", SHF_ALLOC | x86LargeSectionFlag };

        return { ".rodata.installer", SHF_ALLOC };
    }

    // Where one resource's bytes and zero byte go: consecutive sections, the first aligned.
    struct Placement
    {
        int firstSection = 0;
        int sectionCount = 0;
        juce::uint64 offset = 0;
        juce::int64 bytes = 0;
    };

    class StringTable
    {
    public:
        // Offset 0 holds the empty name.
        StringTable() { data.writeByte (0); }

        Elf64_Word add (const juce::String& text)
        {
            auto position = (Elf64_Word) data.getDataSize();
            data.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
            return position;
        }

        const juce::MemoryOutputStream& bytes() const { return data; }

    private:
        juce::MemoryOutputStream data;
    };

    bool writeZeros (juce::OutputStream& out, juce::uint64 count)
    {
        return out.writeRepeatedByte (0, (size_t) count);
    }

    bool padTo (juce::OutputStream& out, juce::uint64 position)
    {
        return writeZeros (out, position - (juce::uint64) out.getPosition());
    }

    // The file's bytes followed by the zero byte; false when the file cannot be read whole or has
    // changed size since the layout was made.
    bool copyResource (const juce::File& file, juce::int64 size, juce::OutputStream& out)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        constexpr int bufferSize = 1 << 20;
        juce::HeapBlock<char> buffer (bufferSize);
        juce::int64 copied = 0;

        for (;;)
        {
            auto got = in.read (buffer, bufferSize);

            if (got < 0 || ! in.getStatus().wasOk())
                return false;

            if (got == 0)
                break;

            if (! out.write (buffer, (size_t) got))
                return false;

            copied += got;
        }

        return copied == size && out.writeByte (0);
    }
}

juce::Result writeElfResourceObject (const EmbeddedResources& resources, const juce::File& object)
{
    auto identity = ownHeader();

    if (! identity.has_value())
        return juce::Result::fail ("this program is not a 64-bit ELF executable, so it cannot write ELF objects");

    auto section = payloadSection (*identity);

    // Sections: 0 null, the resources' sections, then the stack note, symbols, names and section names.
    juce::Array<Placement> placements;
    auto offset = (juce::uint64) sizeof (Elf64_Ehdr);
    auto nextSection = 1;

    for (auto& resource : resources)
    {
        Placement placement;
        placement.bytes = resource.file.getSize() + 1;
        placement.offset = offset = alignUp (offset, firstSectionAlignment);
        placement.firstSection = nextSection;
        placement.sectionCount = (int) ((placement.bytes + sectionSize - 1) / sectionSize);
        placements.add (placement);

        offset += (juce::uint64) placement.bytes;
        nextSection += placement.sectionCount;
    }

    const auto stackNoteIndex = nextSection;
    const auto symbolTableIndex = stackNoteIndex + 1;
    const auto namesIndex = symbolTableIndex + 1;
    const auto sectionNamesIndex = namesIndex + 1;
    const auto sectionCount = sectionNamesIndex + 1;

    StringTable names, sectionNames;
    const auto payloadName = sectionNames.add (section.name);
    const auto stackNoteName = sectionNames.add (".note.GNU-stack");
    const auto symbolTableName = sectionNames.add (".symtab");
    const auto namesName = sectionNames.add (".strtab");
    const auto sectionNamesName = sectionNames.add (".shstrtab");

    juce::Array<Elf64_Sym> symbols;
    symbols.add ({});

    for (int i = 0; i < resources.size(); ++i)
    {
        Elf64_Sym symbol {};
        symbol.st_name = names.add (resources.getReference (i).symbol());
        symbol.st_info = ELF64_ST_INFO (STB_GLOBAL, STT_OBJECT);
        symbol.st_shndx = (Elf64_Section) placements[i].firstSection;
        symbol.st_size = (Elf64_Xword) placements[i].bytes;
        symbols.add (symbol);
    }

    const auto symbolsOffset = alignUp (offset, tableAlignment);
    const auto symbolsSize = (juce::uint64) symbols.size() * sizeof (Elf64_Sym);
    const auto namesOffset = symbolsOffset + symbolsSize;
    const auto sectionNamesOffset = namesOffset + names.bytes().getDataSize();
    const auto headersOffset = alignUp (sectionNamesOffset + sectionNames.bytes().getDataSize(), tableAlignment);

    juce::Array<Elf64_Shdr> headers;
    headers.add ({});

    for (auto& placement : placements)
        for (int i = 0; i < placement.sectionCount; ++i)
        {
            Elf64_Shdr header {};
            header.sh_name = payloadName;
            header.sh_type = SHT_PROGBITS;
            header.sh_flags = section.flags;
            header.sh_offset = placement.offset + (juce::uint64) (i * sectionSize);
            header.sh_size = (Elf64_Xword) juce::jmin (sectionSize, placement.bytes - i * sectionSize);
            // Only the first section of a resource is aligned; the others follow it without a gap.
            header.sh_addralign = i == 0 ? firstSectionAlignment : 1;
            headers.add (header);
        }

    Elf64_Shdr stackNote {};
    stackNote.sh_name = stackNoteName;
    stackNote.sh_type = SHT_PROGBITS;
    stackNote.sh_offset = symbolsOffset;
    stackNote.sh_addralign = 1;
    headers.add (stackNote);

    Elf64_Shdr symbolTable {};
    symbolTable.sh_name = symbolTableName;
    symbolTable.sh_type = SHT_SYMTAB;
    symbolTable.sh_offset = symbolsOffset;
    symbolTable.sh_size = symbolsSize;
    symbolTable.sh_link = (Elf64_Word) namesIndex;
    symbolTable.sh_info = 1; // the first global symbol: all but the null symbol are global
    symbolTable.sh_addralign = tableAlignment;
    symbolTable.sh_entsize = sizeof (Elf64_Sym);
    headers.add (symbolTable);

    for (auto [name, tableOffset, table] : { std::tuple (namesName, namesOffset, &names),
                                             std::tuple (sectionNamesName, sectionNamesOffset, &sectionNames) })
    {
        Elf64_Shdr header {};
        header.sh_name = name;
        header.sh_type = SHT_STRTAB;
        header.sh_offset = tableOffset;
        header.sh_size = table->bytes().getDataSize();
        header.sh_addralign = 1;
        headers.add (header);
    }

    Elf64_Ehdr header {};
    std::memcpy (header.e_ident, identity->e_ident, EI_NIDENT);
    header.e_type = ET_REL;
    header.e_machine = identity->e_machine;
    header.e_version = EV_CURRENT;
    header.e_flags = identity->e_flags;
    header.e_ehsize = sizeof (Elf64_Ehdr);
    header.e_shoff = headersOffset;
    header.e_shentsize = sizeof (Elf64_Shdr);
    header.e_shnum = (Elf64_Half) sectionCount;
    header.e_shstrndx = (Elf64_Half) sectionNamesIndex;

    auto written = [&]
    {
        object.deleteFile();
        juce::FileOutputStream out (object);

        auto ok = out.openedOk() && out.write (&header, sizeof (header));

        for (int i = 0; ok && i < resources.size(); ++i)
            ok = padTo (out, placements[i].offset)
              && copyResource (resources.getReference (i).file, placements[i].bytes - 1, out);

        ok = ok
          && padTo (out, symbolsOffset)
          && out.write (symbols.getRawDataPointer(), symbolsSize)
          && out.write (names.bytes().getData(), names.bytes().getDataSize())
          && out.write (sectionNames.bytes().getData(), sectionNames.bytes().getDataSize())
          && padTo (out, headersOffset)
          && out.write (headers.getRawDataPointer(), (size_t) headers.size() * sizeof (Elf64_Shdr));

        out.flush();
        return ok && out.getStatus().wasOk();
    }();

    if (! written)
    {
        object.deleteFile();
        return juce::Result::fail (object.getFullPathName() + ": writing failed");
    }

    return juce::Result::ok();
}
