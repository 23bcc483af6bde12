#include "ElfResourceObject.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace
{
    // The linker reads one input section at a time into memory, so this bounds its memory.
    constexpr juce::int64 sectionSize = 4 * 1024 * 1024;

    constexpr juce::uint64 firstSectionAlignment = 16, tableAlignment = 8;

    // The x86-64 psABI's flag for sections outside the small code model; glibc's elf.h lacks it.
    constexpr juce::uint64 x86LargeSectionFlag = 0x10000000;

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

    // The object file, written through its descriptor so that the resources' bytes can be copied by the
    // kernel from file to file, as cp copies them, without passing through this process. An earlier object
    // is written over in place and cut to the new length at the end: truncating or deleting a file of a
    // gigabyte first costs about as much again as writing it.
    class ObjectFile
    {
    public:
        explicit ObjectFile (const juce::File& file)
            : descriptor (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {}

        ~ObjectFile()
        {
            if (descriptor >= 0)
                ::close (descriptor);
        }

        bool openedOk() const { return descriptor >= 0; }

        bool write (const void* bytes, size_t size)
        {
            for (auto* next = static_cast<const char*> (bytes); size > 0;)
            {
                auto done = ::write (descriptor, next, size);

                if (done < 0 && errno == EINTR)
                    continue;

                if (done <= 0)
                    return false;

                next += done;
                size -= (size_t) done;
                position += (juce::uint64) done;
            }

            return true;
        }

        bool padTo (juce::uint64 target)
        {
            const char zeros[64] {};

            while (position < target)
                if (! write (zeros, (size_t) juce::jmin ((juce::uint64) sizeof (zeros), target - position)))
                    return false;

            return true;
        }

        // The file's bytes followed by the zero byte; false when the file cannot be read whole or its size
        // is not the one the layout was made for.
        bool copyResource (const juce::File& file, juce::int64 size)
        {
            auto source = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

            if (source < 0)
                return false;

            auto copied = copyBytes (source, size);
            ::close (source);
            const char zero = 0;
            return copied && write (&zero, 1);
        }

        bool close()
        {
            auto closed = ::ftruncate (descriptor, (off_t) position) == 0;
            closed = ::close (descriptor) == 0 && closed;
            descriptor = -1;
            return closed;
        }

    private:
        bool copyBytes (int source, juce::int64 size)
        {
            auto left = size;

            // Where the kernel cannot copy between these files, the bytes go through a buffer.
            while (left > 0)
            {
                auto done = ::copy_file_range (source, nullptr, descriptor, nullptr, (size_t) left, 0);

                if (done < 0 && errno == EINTR)
                    continue;

                if (done <= 0)
                    break;

                left -= done;
                position += (juce::uint64) done;
            }

            std::vector<char> buffer (left > 0 ? (size_t) 1 << 20 : 0);

            while (left > 0)
            {
                auto got = ::read (source, buffer.data(), (size_t) juce::jmin ((juce::int64) buffer.size(), left));

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0 || ! write (buffer.data(), (size_t) got))
                    return false;

                left -= got;
            }

            char extra;
            return ::read (source, &extra, 1) == 0;
        }

        int descriptor;
        juce::uint64 position = 0;
    };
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
        ObjectFile out (object);

        auto ok = out.openedOk() && out.write (&header, sizeof (header));

        for (int i = 0; ok && i < resources.size(); ++i)
            ok = out.padTo (placements[i].offset)
              && out.copyResource (resources.getReference (i).file, placements[i].bytes - 1);

        return ok
            && out.padTo (symbolsOffset)
            && out.write (symbols.getRawDataPointer(), symbolsSize)
            && out.write (names.bytes().getData(), names.bytes().getDataSize())
            && out.write (sectionNames.bytes().getData(), sectionNames.bytes().getDataSize())
            && out.padTo (headersOffset)
            && out.write (headers.getRawDataPointer(), (size_t) headers.size() * sizeof (Elf64_Shdr))
            && out.close();
    }();

    if (! written)
    {
        object.deleteFile();
        return juce::Result::fail (object.getFullPathName() + ": writing failed");
    }

    return juce::Result::ok();
}
