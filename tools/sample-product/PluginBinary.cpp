/*
 * Builds a file of an exact size with the structure of a macOS x86-64 plug-in bundle and generated
 * contents. makePluginBinary works out a Layout, then runs the writers in file order; they append
 * to one string, and each relies on it ending where its own range begins, so the string's length
 * doubles as the current address. MachineCode returns the addresses of its functions, which the
 * constants, data and symbol table then refer to. One generator passes through the writers in
 * turn, so an added or dropped draw shifts what comes after it.
 */
#include "PluginBinary.h"

#include "BinaryWriter.h"
#include "Random.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace sampleProduct
{
namespace
{
    constexpr std::uint64_t pageSize = 0x1000;

    // An aligned value stays as it is: with page alignment 0x1000 gives 0x1000, while 0x1001 gives
    // 0x2000.
    std::uint64_t alignUp (std::uint64_t value, std::uint64_t alignment)
    {
        return (value + alignment - 1) / alignment * alignment;
    }

    // end() is one past the last byte, so a range can begin at the end() of the one before it.
    struct Range
    {
        std::uint64_t offset = 0, size = 0;

        std::uint64_t end() const noexcept    { return offset + size; }
    };

    /** Where each part of the file goes, in proportions typical of a plug-in binary. Addresses
        equal file offsets, as in a bundle linked at address 0.
    */
    struct Layout
    {
        // The ranges are derived from one another, so the order of the assignments matters. For
        // 1,000,000 bytes the code gets 600,000 at 4,096, the strings 50,000 at 604,096 and the
        // constants 80,000 at 654,096.
        explicit Layout (std::uint64_t fileSize)
        {
            code = { pageSize, alignUp (fileSize * 60 / 100, 16) };
            strings = { code.end(), fileSize * 5 / 100 };
            constants = { alignUp (strings.end(), 16), alignUp (fileSize * 8 / 100, 16) };
            // The segment starts at 0 because it also covers the header. In the example the
            // constants end at 734,096, which rounds up to 737,280, so the data begin on a fresh
            // page.
            textSegment = { 0, alignUp (constants.end(), pageSize) };
            data = { textSegment.end(), fileSize * 3 / 100 };
            dataSegment = { data.offset, alignUp (data.size, pageSize) };
            // Takes what is left, in the example 229,952 bytes from 770,048 on. The shares above
            // come to 76 percent, and the first page and two page roundings add about three pages
            // at the most, so from 16 pages up the subtraction cannot wrap.
            linkEdit = { dataSegment.end(), fileSize - dataSegment.end() };
            // Allows 90 bytes per symbol, 16 for the table entry and about 74 for the name. The
            // example gets 2,555 symbols, with 40,880 bytes of entries and 189,072 bytes of names.
            symbolCount = linkEdit.size / 90;
            symbols = { linkEdit.offset, symbolCount * 16 };
            symbolNames = { symbols.end(), linkEdit.end() - symbols.end() };
        }

        // textSegment, dataSegment and linkEdit are the mapped segments; the other ranges lie
        // inside them.
        Range code, strings, constants, textSegment, data, dataSegment, linkEdit, symbols, symbolNames;
        std::uint64_t symbolCount = 0;
    };

    // Listing an item several times raises its chance, which several tables below rely on. The
    // table must not be empty.
    template <typename Item, std::size_t size>
    const Item& pick (Random& random, const std::array<Item, size>& items)
    {
        return items[random.below ((std::uint32_t) size)];
    }

    //==============================================================================
    constexpr std::array<std::string_view, 10> linkedLibraries
    {
        "/System/Library/Frameworks/Accelerate.framework/Versions/A/Accelerate",
        "/System/Library/Frameworks/AudioToolbox.framework/Versions/A/AudioToolbox",
        "/System/Library/Frameworks/AudioUnit.framework/Versions/A/AudioUnit",
        "/System/Library/Frameworks/Cocoa.framework/Versions/A/Cocoa",
        "/System/Library/Frameworks/CoreAudio.framework/Versions/A/CoreAudio",
        "/System/Library/Frameworks/CoreMIDI.framework/Versions/A/CoreMIDI",
        "/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL",
        "/System/Library/Frameworks/QuartzCore.framework/Versions/A/QuartzCore",
        "/usr/lib/libc++.1.dylib",
        "/usr/lib/libSystem.B.dylib"
    };

    // alignmentPower is an exponent: 4 means 16 bytes, in keeping with the rounding in Layout.
    struct Section
    {
        std::string_view name, segment;
        Range range;
        std::uint32_t alignmentPower, flags;
    };

    void segmentCommand (BinaryWriter& out, std::string_view name, Range range, std::uint32_t protection,
                         const std::vector<Section>& sections)
    {
        out.u32 (0x19);    // LC_SEGMENT_64
        // Readers step from command to command by this size, so it must match what is written
        // below: three sections give 72 + 240 = 312.
        out.u32 ((std::uint32_t) (72 + 80 * sections.size()));
        out.textField (name, 16);
        out.u64 (range.offset);
        // The size in memory goes up to whole pages while the file size stays exact. They can
        // differ for __LINKEDIT, which ends with the file.
        out.u64 (alignUp (range.size, pageSize));
        out.u64 (range.offset);
        out.u64 (range.size);
        // Two fields: the highest protection allowed and the one set at loading.
        out.u32 (protection);
        out.u32 (protection);
        out.u32 ((std::uint32_t) sections.size());
        out.u32 (0);

        for (const auto& section : sections)
        {
            out.textField (section.name, 16);
            out.textField (section.segment, 16);
            out.u64 (section.range.offset);
            out.u64 (section.range.size);
            // Mach-O keeps this file offset in 32 bits, so the ranges have to lie below 4 GB.
            out.u32 ((std::uint32_t) section.range.offset);
            out.u32 (section.alignmentPower);
            out.zeros (8);     // no relocations
            out.u32 (section.flags);
            out.zeros (12);
        }
    }

    void libraryCommand (BinaryWriter& out, std::string_view path)
    {
        // The one extra byte leaves room for a closing zero. A path of 26 characters needs 24 + 26
        // + 1 = 51 bytes, rounded up to 56, and its name field is 32 bytes long.
        const auto size = (std::uint32_t) alignUp (24 + path.size() + 1, 8);
        out.u32 (0xc);     // LC_LOAD_DYLIB
        out.u32 (size);
        out.u32 (24);      // where the name starts
        out.u32 (2);       // time stamp field, constant in every linked binary
        out.u32 (0x10000); // current version 1.0.0
        out.u32 (0x10000); // compatibility version 1.0.0
        out.textField (path, size - 24);
    }

    /** The Mach-O header and load commands of an x86-64 bundle, followed by zeros up to the code. */
    void writeHeader (std::string& file, const Layout& layout, Random& random)
    {
        // Collected apart from the file, because the header in front states the total size of the
        // commands.
        std::string commands;
        BinaryWriter out (commands);

        // Sections are numbered from 1 across the segments in this order, so __text is 1 and
        // __const is 3. writeSymbols stores these numbers; a section inserted before them would
        // make its entries point to the wrong one.
        segmentCommand (out, "__TEXT", layout.textSegment, 5, {
            { "__text", "__TEXT", layout.code, 4, 0x80000400 },
            { "__cstring", "__TEXT", layout.strings, 0, 0x2 },
            { "__const", "__TEXT", layout.constants, 4, 0 }
        });
        segmentCommand (out, "__DATA", layout.dataSegment, 3, { { "__data", "__DATA", layout.data, 3, 0 } });
        segmentCommand (out, "__LINKEDIT", layout.linkEdit, 1, {});

        out.u32 (0x1b);    // LC_UUID
        out.u32 (24);
        out.u64 (random.next());
        out.u64 (random.next());

        out.u32 (0x32);    // LC_BUILD_VERSION: macOS 10.13, SDK 13.3, no tools listed
        out.u32 (24);
        out.u32 (1);
        out.u32 (0x000a0d00);
        out.u32 (0x000d0300);
        out.u32 (0);

        out.u32 (0x2);     // LC_SYMTAB
        out.u32 (24);
        out.u32 ((std::uint32_t) layout.symbols.offset);
        out.u32 ((std::uint32_t) layout.symbolCount);
        out.u32 ((std::uint32_t) layout.symbolNames.offset);
        out.u32 ((std::uint32_t) layout.symbolNames.size);

        for (auto path : linkedLibraries)
            libraryCommand (out, path);

        BinaryWriter header (file);
        header.u32 (0xfeedfacf);    // 64-bit Mach-O
        header.u32 (0x01000007);    // x86-64
        header.u32 (3);
        header.u32 (8);             // bundle
        // The six are three segments, the UUID, the build version and the symbol table. A command
        // added or removed above has to be counted here.
        header.u32 (6 + (std::uint32_t) linkedLibraries.size());
        header.u32 ((std::uint32_t) commands.size());
        header.u32 (0x85);          // no undefined references, dyld linked, two-level namespace
        header.u32 (0);
        header.text (commands);

        // Tested before the subtraction below, which would wrap to a huge count if the commands
        // reached past the first page.
        if (file.size() > layout.code.offset)
            throw std::logic_error ("the load commands do not fit before the code");

        header.zeros (layout.code.offset - file.size());
    }

    //==============================================================================
    /** Writes x86-64 functions the way a compiler lays them out: prologue, a body of common
        integer and SSE instructions with calls and branches, epilogue, then multi-byte nops up
        to the next 16-byte boundary.
    */
    class MachineCode
    {
    public:
        // The idiom seeds are drawn once, ahead of the code, so that block can replay the same
        // sequences throughout the section.
        MachineCode (std::string& fileToWrite, Random& randomToUse, const Layout& fileLayout)
            : file (fileToWrite), out (fileToWrite), random (randomToUse), layout (fileLayout)
        {
            for (auto& seed : idiomSeeds)
                seed = random.next();
        }

        /** Fills the code section and returns the address of every function written. */
        std::vector<std::uint64_t> write()
        {
            // An upper bound that the instruction writers must keep: 30 blocks of 9 instructions
            // of at most 10 bytes come to 2,700, and prologue, epilogue and padding fit easily in
            // the rest. Beyond the bound, the last function could run past the section.
            constexpr std::uint64_t longestFunction = 4096;

            while (here() + longestFunction < layout.code.end())
            {
                // Recorded before the body is written, so a function can also be picked as its own
                // call target.
                functions.push_back (here());

                if (random.percentChance (30))
                    leafFunction();
                else
                    function();

                alignWithNops();
            }

            // Fills the remainder, at most 4,096 bytes, so that the file ends exactly where
            // writeStrings begins.
            while (here() < layout.code.end())
                nop (std::min<std::uint64_t> (layout.code.end() - here(), 10));

            // Empties the member, so an object serves for one call of write.
            return std::move (functions);
        }

    private:
        // The code goes straight into the file and addresses equal file offsets, so the length is
        // the address of the next byte.
        std::uint64_t here() const noexcept    { return file.size(); }

        static constexpr std::array<int, 16> valueRegisters { 0, 0, 0, 7, 7, 6, 6, 3, 3, 1, 2, 14, 15, 12, 13, 8 };
        // Registers 4 and 12 are left out: their low three bits, 100, would announce a further
        // address byte that memoryOperand does not write.
        static constexpr std::array<int, 10> baseRegisters { 7, 7, 3, 3, 14, 15, 6, 0, 13, 5 };

        int valueRegister()    { return pick (*shape, valueRegisters); }
        int baseRegister()     { return pick (*shape, baseRegisters); }
        int vectorRegister()   { return (int) shape->below (shape->percentChance (80) ? 4 : 16); }

        // Carries the fourth bit of both register numbers, which modRM has no room for, so both
        // calls must get the same registers. For a wide load of register 14 from base 3 the prefix
        // is 0x40 | 8 | 4 = 0x4c. A bare 0x40 would add nothing and is left out.
        void rex (bool wide, int reg, int base)
        {
            const auto prefix = 0x40 | (wide ? 8 : 0) | ((reg >> 3) << 2) | (base >> 3);

            if (prefix != 0x40)
                out.byte ((std::uint32_t) prefix);
        }

        // With mode 1, reg 14 and rm 3 this is 0x40 | 0x30 | 3 = 0x73.
        void modRM (int mode, int reg, int rm)    { out.byte ((std::uint32_t) ((mode << 6) | ((reg & 7) << 3) | (rm & 7))); }

        // The results reach at most 120 and 124, so they stay positive as signed 8-bit
        // displacements.
        std::uint32_t fieldOffset()
        {
            return shape->percentChance (85) ? shape->below (16) * 8 : shape->below (32) * 4;
        }

        /** reg, [base + disp8]; frame slots below rbp have negative displacements. */
        void memoryOperand (int reg, int base)
        {
            modRM (1, reg, base);
            // Subtracting from 0x100 gives the two's complement byte: 0xf8 for -8, down to 0xa0
            // for -96.
            out.byte (base == 5 ? 0x100 - (shape->below (12) + 1) * 8 : fieldOffset());
        }

        // The distance counts from the end of the instruction. Backward targets wrap, and the low
        // 32 bits are the right negative number: from 0x1205 to 0x1000 is 0xfffffdfb.
        void relative32 (std::uint64_t target, std::uint64_t instructionEnd)
        {
            out.u32 ((std::uint32_t) (target - instructionEnd));
        }

        // Draws from random and not from shape, so that repeats of an idiom call different
        // functions. Targets are functions already begun, so their addresses are known and nothing
        // needs patching later. The first function gets the start of the code, its own address.
        std::uint64_t callTarget()
        {
            if (functions.size() < 2)
                return layout.code.offset;

            // Most calls go to a few dozen hot helpers (allocation, strings, locks); the rest
            // to functions anywhere before this one.
            if (random.percentChance (55))
                return functions[random.below ((std::uint32_t) std::min<std::size_t> (functions.size(), 48))];

            return functions[random.below ((std::uint32_t) functions.size())];
        }

        void call()
        {
            const auto target = callTarget();
            out.byte (0xe8);
            // The opcode is out by now, so the instruction ends after the four bytes of the
            // distance.
            relative32 (target, here() + 4);
        }

        void loadAddress()
        {
            const auto reg = valueRegister();
            // As with calls, the target comes from random, while the register belongs to the idiom
            // and comes from shape.
            const auto& area = random.percentChance (60) ? layout.strings : layout.constants;
            const auto target = area.offset + random.below ((std::uint32_t) area.size);
            rex (true, reg, 0);
            out.byte (0x8d);
            // Mode 0 with rm 5 means an address relative to the next instruction, hence
            // relative32.
            modRM (0, reg, 5);
            relative32 (target, here() + 4);
        }

        void prologue()
        {
            out.byte (0x55);                    // push rbp
            out.text ("\x48\x89\xe5");          // mov rbp, rsp
            // Kept in a member, like frameSize, because epilogue must undo exactly these steps.
            savedRegisters = random.below (6);

            for (std::uint32_t i = 0; i < savedRegisters; ++i)
                pushOrPop (i, 0x50);

            // At most 96, which fits the signed 8-bit operand.
            frameSize = random.percentChance (60) ? (random.below (12) + 1) * 8 : 0;

            if (frameSize > 0)
            {
                out.text ("\x48\x83\xec");      // sub rsp, imm8
                out.byte (frameSize);
            }
        }

        void epilogue()
        {
            if (frameSize > 0)
            {
                out.text ("\x48\x83\xc4");      // add rsp, imm8
                out.byte (frameSize);
            }

            // Backwards, since the register pushed last has to be popped first.
            for (auto i = savedRegisters; i-- > 0;)
                pushOrPop (i, 0x58);

            out.byte (0x5d);                    // pop rbp
            out.byte (0xc3);                    // ret
        }

        /** Callee-saved registers in the order clang saves them: r15, r14, r13, r12, rbx. */
        void pushOrPop (std::uint32_t index, std::uint32_t opcode)
        {
            static constexpr std::array<int, 5> saved { 15, 14, 13, 12, 3 };
            const auto reg = saved[index];

            // r8 to r15 need a prefix for their fourth bit: pushing r15 takes 41 57, pushing rbx
            // just 53.
            if (reg >= 8)
                out.byte (0x41);

            out.byte (opcode + (std::uint32_t) (reg & 7));
        }

        void function()
        {
            prologue();

            for (auto blocks = 1 + random.below (random.percentChance (80) ? 8 : 30); blocks > 0; --blocks)
                block();

            epilogue();
        }

        /** Compilers emit the same few hundred idioms over and over (argument set-up, member
            access, loop heads, inlined helpers), so most blocks repeat one of them; only their
            call and address targets differ.
        */
        void block()
        {
            if (random.percentChance (idiomPercent))
            {
                // The inner draw limits the outer one, which favours low indices: seed 0 can come
                // up whatever the inner draw gives, seed 599 only when that draw is 599. A few
                // idioms thus become very common and many stay rare. A generator started from the
                // same seed repeats the same instruction choices.
                Random idiom (idiomSeeds[random.below (random.below ((std::uint32_t) idiomSeeds.size()) + 1)]);
                instructions (idiom);
            }
            else
            {
                instructions (random);
            }
        }

        // Choices of instructions, registers and constants go through shape, so passing a
        // generator with an idiom's seed replays that idiom. Writes 2 to 9 instructions.
        void instructions (Random& shapeSource)
        {
            shape = &shapeSource;

            for (auto count = 2 + shape->below (8); count > 0; --count)
                instruction();

            // The idiom generator is local to block, so the pointer must not keep it after the
            // call. leafFunction also draws through shape and expects random there.
            shape = &random;
        }

        /** Accessors, thunks and constant returns, which make up much of a C++ binary. */
        void leafFunction()
        {
            switch (random.below (5))
            {
                case 0:     // return a member
                    out.text ("\x55\x48\x89\xe5");
                    rex (true, 0, 7);
                    out.byte (0x8b);
                    modRM (1, 0, 7);
                    out.byte (fieldOffset());
                    out.text ("\x5d\xc3");
                    break;

                case 1:     // set a member
                    out.text ("\x55\x48\x89\xe5");
                    out.text ("\x48\x89\x77");
                    out.byte (fieldOffset());
                    out.text ("\x5d\xc3");
                    break;

                case 2:     // this-adjusting thunk
                    out.text ("\x48\x83\xc7");
                    // Moves the object pointer back by 8 to 32 bytes, as the byte 0xf8 down to
                    // 0xe0.
                    out.byte (0x100 - (random.below (4) + 1) * 8);
                    out.byte (0xe9);
                    // The thunk ends in a jump, so it needs neither frame nor return.
                    relative32 (callTarget(), here() + 4);
                    break;

                case 3:     // return a constant
                    out.text ("\x55\x48\x89\xe5");
                    out.byte (0xb8);
                    out.u32 (random.below (4));
                    out.text ("\x5d\xc3");
                    break;

                default:    // forward to a virtual function
                    out.text ("\x55\x48\x89\xe5\x48\x8b\x07\x5d\xff\x60");
                    out.byte (fieldOffset());
                    break;
            }
        }

        // The limits are cumulative, so a kind's share is the difference from the limit before it:
        // 16 percent wide loads, 10 percent wide stores, and 4 percent multiplications at the end.
        // Changing one limit alters two shares.
        void instruction()
        {
            const auto choice = shape->below (100);

            if (choice < 16)        move (true, 0x8b);
            else if (choice < 26)   move (true, 0x89);
            else if (choice < 31)   move (false, 0x8b);
            else if (choice < 39)   registerMove();
            else if (choice < 47)   call();
            else if (choice < 51)   loadAddress();
            else if (choice < 55)   virtualCall();
            else if (choice < 63)   compareAndBranch();
            else if (choice < 66)   clearRegister();
            else if (choice < 69)   loadConstant();
            else if (choice < 84)   vectorInstruction();
            else if (choice < 90)   arithmeticWithConstant();
            else if (choice < 93)   byteLoad();
            else if (choice < 96)   shift();
            else                    multiply();
        }

        void move (bool wide, std::uint32_t opcode)
        {
            // Drawn into variables, one after the other, because C++ leaves the order of
            // evaluating function arguments open, and a different order would give a different
            // file.
            const auto reg = valueRegister(), base = baseRegister();
            rex (wide, reg, base);
            out.byte (opcode);
            memoryOperand (reg, base);
        }

        void registerMove()
        {
            const auto source = valueRegister(), destination = valueRegister();
            rex (true, source, destination);
            out.byte (0x89);
            // The source goes into the reg field and the destination into rm, the other way round
            // from multiply.
            modRM (3, source, destination);
        }

        void virtualCall()
        {
            out.text ("\x48\x8b\x07");          // mov rax, [rdi]
            out.byte (0xff);                    // call [rax + disp8]
            // The 2 is no register here; in this field it completes the opcode and selects a call.
            modRM (1, 2, 0);
            out.byte (fieldOffset());
        }

        // Sets the flags with a test or a compare and then branches on them. The distances are
        // drawn rather than worked out from positions, so a branch need not land on the start of
        // an instruction.
        void compareAndBranch()
        {
            const auto reg = valueRegister();

            if (shape->percentChance (50))
            {
                rex (true, reg, reg);           // test reg, reg
                out.byte (0x85);
                modRM (3, reg, reg);
            }
            else
            {
                rex (true, 0, reg);             // cmp reg, imm8
                out.byte (0x83);
                modRM (3, 7, reg);
                out.byte (shape->below (16));
            }

            // The first two conditions are listed twice and so make up half of the picks.
            static constexpr std::array<std::uint32_t, 8> conditions { 0x74, 0x75, 0x74, 0x75, 0x7c, 0x7f, 0x72, 0x77 };

            if (shape->percentChance (80))
            {
                out.byte (pick (*shape, conditions));
                // One short branch in five goes backwards, by 2 to 101 bytes; the others go
                // forward by 2 to 91. Both stay within a signed byte.
                out.byte (shape->percentChance (20) ? 0x100 - shape->below (100) - 2 : shape->below (90) + 2);
            }
            else
            {
                out.byte (0x0f);
                // The near form of a condition is its short opcode plus 0x10 after 0x0f: 0x74
                // becomes 0x0f 0x84.
                out.byte (pick (*shape, conditions) + 0x10);
                // Starts at 128, the first forward distance that the short form cannot hold.
                out.u32 (shape->below (1500) + 128);
            }
        }

        void clearRegister()
        {
            // Masking to the low eight registers does away with the prefix, so the instruction is
            // two bytes long.
            const auto reg = valueRegister() & 7;
            out.byte (0x31);
            modRM (3, reg, reg);
        }

        void loadConstant()
        {
            const auto reg = valueRegister();
            rex (false, 0, reg);
            // The register's low three bits are part of the opcode itself; the fourth goes through
            // rex.
            out.byte (0xb8 + (std::uint32_t) (reg & 7));
            out.u32 (shape->percentChance (70) ? shape->below (64) : shape->below (0x10000));
        }

        void vectorInstruction()
        {
            static constexpr std::array<std::uint32_t, 8> arithmetic { 0x59, 0x58, 0x5c, 0x59, 0x58, 0x5e, 0x5d, 0x5f };
            // Drawn before the switch, so each form consumes the same two picks first, even the
            // memory form, which uses one of them.
            const auto first = vectorRegister(), second = vectorRegister();

            switch (shape->below (5))
            {
                case 0:     // movss xmm, [base + disp8] and back
                case 1:
                {
                    const auto base = baseRegister();
                    // This prefix has to precede the REX byte, which must stand directly before
                    // the opcode.
                    out.byte (0xf3);
                    rex (false, first, base);
                    out.text ("\x0f");
                    out.byte (shape->percentChance (60) ? 0x10 : 0x11);
                    memoryOperand (first, base);
                    break;
                }

                case 2:     // mulss, addss, subss, divss, minss, maxss
                    // 0xf2 in place of 0xf3 turns the same operations into their double-precision
                    // forms.
                    out.byte (shape->percentChance (70) ? 0xf3 : 0xf2);
                    rex (false, first, second);
                    out.byte (0x0f);
                    out.byte (pick (*shape, arithmetic));
                    modRM (3, first, second);
                    break;

                case 3:     // the same on four floats at once
                    rex (false, first, second);
                    out.byte (0x0f);
                    out.byte (shape->percentChance (30) ? 0x28 : pick (*shape, arithmetic));
                    modRM (3, first, second);
                    break;

                default:    // xorps, ucomiss, cvtsi2ss
                {
                    static constexpr std::array<std::string_view, 3> forms { "\x0f\x57", "\x0f\x2e", "\xf3\x0f\x2a" };
                    out.text (pick (*shape, forms));
                    // These forms are written without a REX prefix, so the registers are cut to
                    // the low eight.
                    modRM (3, first & 7, second & 7);
                    break;
                }
            }
        }

        void arithmeticWithConstant()
        {
            static constexpr std::array<int, 4> operations { 0, 5, 4, 1 };    // add, sub, and, or
            const auto reg = valueRegister();
            rex (true, 0, reg);
            out.byte (0x83);
            modRM (3, pick (*shape, operations), reg);
            // Mostly multiples of 8 from 8 to 64, like sizes and offsets. The processor extends
            // the sign of this byte, so a value of 128 or more acts as a negative number.
            out.byte (shape->percentChance (70) ? (shape->below (8) + 1) * 8 : shape->below (256));
        }

        void byteLoad()
        {
            const auto reg = valueRegister(), base = baseRegister();
            rex (false, reg, base);
            out.text ("\x0f\xb6");              // movzx reg, byte [base + disp8]
            memoryOperand (reg, base);
        }

        void shift()
        {
            const auto reg = valueRegister();
            rex (true, 0, reg);
            out.byte (0xc1);
            // 4 and 5 complete the opcode and choose between a left and a right shift.
            modRM (3, shape->percentChance (50) ? 4 : 5, reg);
            out.byte (shape->below (32) + 1);
        }

        void multiply()
        {
            const auto reg = valueRegister(), other = valueRegister();
            rex (true, reg, other);
            out.text ("\x0f\xaf");
            modRM (3, reg, other);
        }

        /** The recommended multi-byte nops, as assemblers pad between functions. */
        void nop (std::uint64_t length)
        {
            // The index is the length in bytes, so callers pass at most 10. The longer entries
            // contain zero bytes and need an explicit length; without it the view would stop at
            // the first zero.
            static constexpr std::array<std::string_view, 11> nops
            {
                "", "\x90", "\x66\x90", std::string_view ("\x0f\x1f\x00", 3), std::string_view ("\x0f\x1f\x40\x00", 4),
                std::string_view ("\x0f\x1f\x44\x00\x00", 5), std::string_view ("\x66\x0f\x1f\x44\x00\x00", 6),
                std::string_view ("\x0f\x1f\x80\x00\x00\x00\x00", 7), std::string_view ("\x0f\x1f\x84\x00\x00\x00\x00\x00", 8),
                std::string_view ("\x66\x0f\x1f\x84\x00\x00\x00\x00\x00", 9),
                std::string_view ("\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00", 10)
            };

            out.text (nops[length]);
        }

        // From 0x1233 the gap to 0x1240 is 13 bytes, filled by one nop of 10 and one of 3. An
        // aligned address gets nothing.
        void alignWithNops()
        {
            auto gap = alignUp (here(), 16) - here();

            while (gap > 0)
            {
                const auto length = std::min<std::uint64_t> (gap, 10);
                nop (length);
                gap -= length;
            }
        }

        std::string& file;
        BinaryWriter out;
        Random& random;
        const Layout& layout;
        // The initialiser uses random, so random has to be declared before this member.
        Random* shape = &random;
        std::array<std::uint64_t, 600> idiomSeeds {};
        // In ascending order of address, as the functions are written; callTarget treats the first
        // 48 as the hot ones.
        std::vector<std::uint64_t> functions;
        std::uint32_t savedRegisters = 0, frameSize = 0;

        static constexpr std::uint32_t idiomPercent = 55;
    };

    //==============================================================================
    constexpr std::array<std::string_view, 48> productWords
    {
        "Input", "Output", "Gain", "Drive", "Ceiling", "Threshold", "Ratio", "Attack", "Release", "Knee",
        "Mix", "Low", "Mid", "High", "Shelf", "Band", "Frequency", "Width", "Bypass", "Oversampling",
        "Linear", "Phase", "Loudness", "Integrated", "Momentary", "Peak", "Limiter", "Compressor",
        "Equalizer", "Saturation", "Stereo", "Mono", "Side", "Preset", "Default", "Master", "Meter",
        "Channel", "Sample", "Rate", "Block", "Buffer", "Latency", "State", "Program", "Editor", "Scale", "Theme"
    };

    // Used for both the strings and the class names in symbols. If a table lists fewer entries
    // than its declared size, the remainder are empty texts and no compiler error, so the size has
    // to follow the list.
    constexpr std::array<std::string_view, 40> frameworkWords
    {
        "Component", "AudioProcessor", "AudioProcessorEditor", "AudioParameterFloat", "AudioBuffer",
        "ValueTree", "String", "Array", "File", "XmlElement", "MemoryBlock", "Graphics", "Path", "Font",
        "Image", "Colour", "Rectangle", "AffineTransform", "Timer", "Thread", "CriticalSection",
        "MessageManager", "LookAndFeel_V4", "Slider", "Label", "TextButton", "ComboBox", "OpenGLContext",
        "ComponentPeer", "MidiBuffer", "AudioPlayHead", "UndoManager", "Identifier", "var",
        "DynamicObject", "PluginHostType", "Desktop", "Displays", "Typeface", "GlyphArrangement"
    };

    constexpr std::array<std::string_view, 32> methodWords
    {
        "processBlock", "prepareToPlay", "releaseResources", "getStateInformation", "setStateInformation",
        "createEditor", "paint", "resized", "mouseDown", "mouseDrag", "mouseUp", "timerCallback",
        "parameterChanged", "getValue", "setValue", "getName", "getLabel", "getText", "setBounds",
        "repaint", "addListener", "removeListener", "handleAsyncUpdate", "valueChanged",
        "lookAndFeelChanged", "getTailLengthSeconds", "numChannelsChanged", "reset", "update",
        "calculate", "render", "apply"
    };

    constexpr std::array<std::string_view, 12> messages
    {
        "cannot open preset file", "invalid sample rate", "unsupported channel layout",
        "the host did not provide a play head", "failed to create the OpenGL context",
        "state information has an unknown version", "preset name is empty", "buffer size changed",
        "oversampling factor out of range", "meter history is full", "parameter index out of range",
        "could not read the program chunk"
    };

    void cString (BinaryWriter& out, std::string_view text)
    {
        out.text (text);
        out.byte (0);
    }

    /** Parameter identifiers, labels, messages, format strings and class names. */
    void writeStrings (std::string& file, Random& random, const Layout& layout)
    {
        BinaryWriter out (file);
        std::string text;

        while (file.size() < layout.strings.end())
        {
            text.clear();

            switch (random.below (6))
            {
                case 0:
                    text.append (pick (random, productWords)).append (" ").append (pick (random, productWords));
                    break;

                case 1:
                    // Makes parameter identifiers such as "gain_3" from "Gain". Adding 32 turns an
                    // ASCII capital into its small letter.
                    for (auto c : pick (random, productWords))
                        text.push_back (c >= 'A' && c <= 'Z' ? (char) (c + 32) : c);

                    text.append ("_").append (std::to_string (random.below (8) + 1));
                    break;

                case 2:
                    text.append (pick (random, messages));
                    break;

                case 3:
                {
                    static constexpr std::array<std::string_view, 8> formats { "%.1f dB", "%.2f", "%d Hz", "%.1f kHz",
                                                                               "%.0f ms", "%d%%", "%.1f LUFS", "x%d" };
                    text.append (pick (random, formats));
                    break;
                }

                case 4:
                    text.append ("juce::").append (pick (random, frameworkWords));
                    break;

                default:
                    text.append (pick (random, frameworkWords)).append ("::").append (pick (random, methodWords));
                    break;
            }

            // At least 1, since the loop runs only while the section has space left.
            const auto room = layout.strings.end() - file.size();

            // A text that does not fit with its closing zero is replaced by zeros. With 5 bytes of
            // room "Gain" still fits, while "Drive" gives way to 4 zeros plus the closing one, so
            // the section ends exactly at its limit.
            if (text.size() + 1 > room)
                text.assign (room - 1, '\0');

            cString (out, text);
        }

        out.zeros (layout.constants.offset - file.size());
    }

    //==============================================================================
    /** Floats that drift slowly, like the window, filter and curve tables of an audio plug-in. */
    void floatTable (BinaryWriter& out, Random& random, std::size_t count)
    {
        // Works on the bit pattern of a float. The start lies from 0.125 to just under 0.5.
        auto bits = 0x3e000000u + random.below (0x1000000);

        for (std::size_t i = 0; i < count; ++i)
        {
            // Neighbouring patterns are neighbouring floats, so a small step in the bits is a
            // small step in value. It runs from -0x1000 to 0x2fff and so tends upwards. The tables
            // asked for here have at most 255 entries, which keeps the values positive and below
            // 1.
            bits += random.below (0x4000) - 0x1000;
            out.u32 (bits);
        }
    }

    void writeConstants (std::string& file, Random& random, const Layout& layout, const std::vector<std::uint64_t>& functions)
    {
        // Blocks are built apart from the file so that the last one can be cut to the space left.
        std::string block;
        BinaryWriter out (block);
        static constexpr std::array<std::uint64_t, 8> niceDoubles { 0x3ff0000000000000, 0x3fe0000000000000, 0x40e5888000000000,
                                                                   0x40e7700000000000, 0x4024000000000000, 0x3f50624dd2f1a9fc,
                                                                   0xbff0000000000000, 0x400921fb54442d18 };

        while (file.size() < layout.constants.end())
        {
            block.clear();

            switch (random.below (4))
            {
                case 0:     // a virtual table: offset to top, type info, then the functions
                    out.u64 (0);
                    // Points at a random place in the data section, whose contents are not written
                    // until later; the layout already fixes its range.
                    out.u64 (layout.data.offset + random.below ((std::uint32_t) layout.data.size));

                    for (auto i = random.below (24) + 4; i > 0; --i)
                        out.u64 (functions[random.below ((std::uint32_t) functions.size())]);

                    break;

                case 1:
                    floatTable (out, random, 16 + random.below (240));
                    break;

                case 2:     // small integer tables: lookup indices, channel maps, sizes
                    for (auto i = random.below (64) + 8; i > 0; --i)
                        out.u32 (random.below (random.percentChance (50) ? 16 : 1024));

                    break;

                default:
                    for (auto i = random.below (8) + 2; i > 0; --i)
                        out.u64 (pick (random, niceDoubles));

                    break;
            }

            // substr shortens the block only where it would pass the end of the section.
            file.append (block.substr (0, layout.constants.end() - file.size()));
        }

        // Goes on to the page where the data segment starts.
        BinaryWriter (file).zeros (layout.data.offset - file.size());
    }

    /** Initialised globals: pointers into the code and constants, counters, flags. */
    void writeData (std::string& file, Random& random, const Layout& layout, const std::vector<std::uint64_t>& functions)
    {
        BinaryWriter out (file);

        // Writes whole 8-byte values only; up to 7 bytes left at the end become part of the zeros
        // below.
        while (file.size() + 8 <= layout.data.end())
        {
            switch (random.below (4))
            {
                case 0:     out.u64 (functions[random.below ((std::uint32_t) functions.size())]); break;
                // Dividing and multiplying by 8 rounds down, 1234 to 1232 for instance. The
                // constants start on a 16-byte boundary, so the pointer is aligned to 8.
                case 1:     out.u64 (layout.constants.offset + random.below ((std::uint32_t) layout.constants.size) / 8 * 8); break;
                case 2:     out.u64 (random.below (256)); break;
                default:    out.u64 (0); break;
            }
        }

        out.zeros (layout.linkEdit.offset - file.size());
    }

    //==============================================================================
    std::string lengthPrefixed (std::string_view name)
    {
        // Mangled names carry the length before the text: "juce" becomes "4juce".
        return std::to_string (name.size()) + std::string (name);
    }

    /** An Itanium-mangled C++ name, as clang writes them with the Mach-O underscore prefix. */
    std::string symbolName (Random& random)
    {
        static constexpr std::array<std::string_view, 4> namespaces { "juce", "solarcanyon", "Steinberg", "juce" };
        static constexpr std::array<std::string_view, 10> parameters { "v", "f", "i", "Ev", "RKNS_6StringE", "ff",
                                                                       "RNS_8GraphicsE", "RNS_11AudioBufferIfEERNS_10MidiBufferE",
                                                                       "PKc", "ib" };
        const auto space = pick (random, namespaces);
        const auto className = space == "solarcanyon" ? std::string (pick (random, productWords)) + std::string (pick (random, productWords))
                                                      : std::string (pick (random, frameworkWords));

        // With "juce", "Slider", "repaint" and "v" this gives "__ZN4juce6Slider7repaintEv". The
        // optional K marks a const method.
        return "__ZN" + std::string (random.percentChance (30) ? "K" : "") + lengthPrefixed (space) + lengthPrefixed (className)
                + lengthPrefixed (pick (random, methodWords)) + "E" + std::string (pick (random, parameters));
    }

    void writeSymbols (std::string& file, Random& random, const Layout& layout, const std::vector<std::uint64_t>& functions)
    {
        // Starts with a zero byte because name offset 0 means "no name" in a Mach-O symbol table.
        std::string names (1, '\0');
        std::vector<std::uint32_t> nameOffsets;

        while (names.size() < layout.symbolNames.size)
        {
            nameOffsets.push_back ((std::uint32_t) names.size());
            names.append (symbolName (random)).push_back ('\0');
        }

        // The last name may be cut off by the end of the file; no symbol refers to it.
        names.resize (layout.symbolNames.size);
        names.back() = '\0';
        // Leaves out the last name, which may be incomplete, but keeps at least 1 so that the
        // remainder below has a valid divisor.
        const auto completeNames = std::max<std::size_t> (nameOffsets.size() - 1, 1);

        BinaryWriter out (file);

        for (std::uint64_t i = 0; i < layout.symbolCount; ++i)
        {
            // The first symbols name the functions in order of address; symbols beyond their
            // number point into the constants. If there are more functions than symbols, the later
            // functions go unnamed.
            const auto isFunction = i < functions.size();
            // An entry is 4 + 1 + 1 + 2 + 8 = 16 bytes, the size that Layout reserves. Names are
            // reused from the start if the symbols outnumber them.
            out.u32 (nameOffsets[i % completeNames]);
            out.byte (random.percentChance (60) ? 0x0f : 0x0e);    // external or private, defined in a section
            // The section numbers follow from the order in writeHeader: 1 is __text and 3 is
            // __const.
            out.byte (isFunction ? 1 : 3);
            out.u16 (0);
            out.u64 (isFunction ? functions[i] : layout.constants.offset + (i % layout.constants.size) / 8 * 8);
        }

        out.text (names);
    }
}

std::string makePluginBinary (std::size_t size, std::uint64_t seed)
{
    // Below this size the fixed first page and the page roundings could use up the file and leave
    // Layout nothing for the symbols.
    if (size < 16 * pageSize)
        throw std::invalid_argument ("a plug-in binary needs at least 64 KB");

    const Layout layout (size);
    Random random (seed);
    std::string file;
    file.reserve (size);

    writeHeader (file, layout, random);
    // Has to run before the three writers that take the function addresses, and after the header,
    // which brings the file to the start of the code.
    const auto functions = MachineCode (file, random, layout).write();
    writeStrings (file, random, layout);
    writeConstants (file, random, layout, functions);
    writeData (file, random, layout, functions);
    writeSymbols (file, random, layout, functions);

    // The writers fill their ranges exactly, so a mismatch means that one of them and Layout no
    // longer agree.
    if (file.size() != size)
        throw std::logic_error ("the plug-in binary came out at the wrong size");

    return file;
}
}
