/*
 * Turns the bytes of a 32-bit ELF program into 32-bit words and writes them to an output file. run
 * drives the work: parseArguments fills an Options, buildImage reads the ELF bytes through a
 * bounds-checked Reader into an Image, and imageWords puts the header before the code. buildImage
 * first gathers candidate pieces, then settles the base address, and only then decides which
 * pieces fit and copies them, because the fit depends on the base. A failing step returns false
 * with its message in error, which run prints before it returns 1.
 */
#include "elfimage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace elfimage {

namespace {

// Used in two ways: how far below the entry the base is searched for, and how far past the base a
// piece may end. The second use also bounds the buffer that buildImage allocates.
const uint32_t kMaxSpan = 16u * 1024u * 1024u;
const uint64_t kMaxNameLength = 256;   // section names, their zero byte included

// Accepts the text only when all of it converts; value is left untouched on failure, so an option
// keeps its default.
bool parseNumber(const std::string& text, int base, uint32_t& value)
{
    if (text.empty())
        return false;
    std::string t = text;
    if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str(), &end, base);
    // Rejects text without digits, trailing characters and values above 32 bits; strtoull returns
    // its maximum on overflow, which the range test catches too. The minus sign needs its own test
    // because strtoull accepts it and wraps the result to a positive number.
    if (end == t.c_str() || *end != '\0' || v > 0xFFFFFFFFull || t[0] == '-')
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// Reads integers in the byte order of the ELF file. It holds a reference, so the vector must
// outlive it.
struct Reader
{
    const std::vector<uint8_t>& d;
    bool little;
    // Compares len with what remains instead of adding off and len, so a huge offset cannot wrap.
    // With 100 bytes, offset 96 and length 4 pass (4 <= 4), while offset 97 fails (4 > 3).
    bool ok(uint64_t off, uint64_t len) const { return off <= d.size() && len <= d.size() - off; }
    uint32_t u32(uint64_t off) const
    {
        // A read outside the file gives 0 and no error, so callers that must tell the two apart
        // call ok first.
        if (!ok(off, 4))
            return 0;
        const uint8_t* p = &d[off];
        return little ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                      : (p[3] | p[2] << 8 | p[1] << 16 | uint32_t(p[0]) << 24);
    }
    uint16_t u16(uint64_t off) const
    {
        if (!ok(off, 2))
            return 0;
        const uint8_t* p = &d[off];
        return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[1] | p[0] << 8);
    }
};

// A candidate for the image. addr is where it is placed in the image, and offset is used only when
// bits is true.
struct Piece
{
    std::string name;
    uint32_t addr;
    uint32_t size;
    uint64_t offset;
    bool bits;      // false: uninitialised (zero) data
};

} // namespace

bool parseArguments(const std::vector<std::string>& args, bool flashStyle, Options& o, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the argument after the option by advancing the loop's own i, so the value is
        // not taken for an option or program name on the next round. given is set only after a
        // successful parse.
        auto value = [&](uint32_t& out, int base, bool& given) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            if (!parseNumber(args[++i], base, out)) {
                error = "bad value '" + args[i] + "' for option " + a;
                return false;
            }
            given = true;
            return true;
        };
        // Receives the flag for options that need none: their unset state is the default value
        // already in Options.
        bool given = false;
        if (a == "-p" || a == "-i" || a == "-l") {
            o.format = a[1];
        } else if (a == "-m") {
            // The same letter takes a value in one style and none in the other: "-m 4" sets the
            // divider to 4 in flash style, but otherwise selects the format and leaves 4 to be
            // read as the program name.
            if (flashStyle) {
                if (!value(o.divider, 10, given))
                    return false;
            } else {
                o.format = 'm';
            }
        } else if (a == "-c") {
            if (!value(o.loadAddress, 16, o.hasLoadAddress))
                return false;
        } else if (a == "-u") {
            if (!value(o.entry, 16, o.hasEntry))
                return false;
        } else if (a == "-x") {
            if (!value(o.xtal, 10, given))
                return false;
        } else if (a == "-d") {
            if (!value(o.pllMode, 10, given))
                return false;
        } else if (a == "-r") {
            if (!value(o.pllCode, 10, given))
                return false;
        } else if (a == "-o") {
            if (i + 1 >= args.size()) {
                error = "option -o needs a file name";
                return false;
            }
            o.output = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (o.program.empty()) {
            o.program = a;
        } else {
            error = "more than one program file: " + o.program + ", " + a;
            return false;
        }
    }
    if (o.program.empty()) {
        error = "no program file given";
        return false;
    }
    if (o.output.empty())
        o.output = o.program + ".bin";
    return true;
}

bool buildImage(const std::vector<uint8_t>& elf, const Options& o, Image& image, std::string& error)
{
    // 52 bytes is the size of a 32-bit ELF header, so the fixed header fields read below are
    // inside the file.
    if (elf.size() < 52 || elf[0] != 0x7f || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F') {
        error = o.program + " is not an ELF file";
        return false;
    }
    if (elf[4] != 1) {
        error = o.program + " is not a 32-bit ELF file";
        return false;
    }
    Reader r{elf, elf[5] != 2};
    image.entry = o.hasEntry ? o.entry : r.u32(24);

    // Load segments: a section is stored at its load address, which differs
    // from its run address for data that the start-up copies into RAM.
    struct Segment
    {
        uint32_t vaddr, paddr, memsz;
    };
    std::vector<Segment> segments;
    {
        const uint32_t phoff = r.u32(28);
        const uint16_t phentsize = r.u16(42), phnum = r.u16(44);
        // An entry size under 32 disables the loop, since the fields read here belong to a 32-byte
        // program header.
        for (uint16_t i = 0; phentsize >= 32 && i < phnum; ++i) {
            const uint64_t h = phoff + uint64_t(i) * phentsize;
            if (r.ok(h, 32) && r.u32(h) == 1)   // PT_LOAD
                segments.push_back({r.u32(h + 8), r.u32(h + 12), r.u32(h + 20)});
        }
    }
    // Maps a run address to its load address through the first segment that contains it. With
    // vaddr 0x80000000, paddr 0x9000 and memsz 0x100, address 0x80000010 becomes 0x9010. An
    // address in no segment is returned unchanged.
    auto loadAddress = [&segments](uint32_t addr) {
        for (const Segment& s : segments)
            if (addr >= s.vaddr && addr - s.vaddr < s.memsz)
                return s.paddr + (addr - s.vaddr);
        return addr;
    };

    std::vector<Piece> pieces;
    const uint32_t shoff = r.u32(32);
    const uint16_t shentsize = r.u16(46), shnum = r.u16(48), shstrndx = r.u16(50);
    // Sections are preferred because they can be filtered by name and type; without a usable
    // section table the load segments are taken instead.
    if (shnum > 0 && shentsize >= 40 && r.ok(shoff, uint64_t(shnum) * shentsize)) {
        // Each name must end inside the section-name string table, and soon.
        uint64_t strOff = 0, strSize = 0;
        // Index 0 means there is no name table: strSize stays 0 and the section names stay empty.
        if (shstrndx != 0) {
            const uint64_t t = shoff + uint64_t(shstrndx) * shentsize;
            strOff = r.u32(t + 16);
            strSize = r.u32(t + 20);
            if (shstrndx >= shnum || !r.ok(strOff, strSize)) {
                error = o.program + " is a malformed ELF file: its section names lie outside the file";
                return false;
            }
        }
        for (uint16_t i = 0; i < shnum; ++i) {
            const uint64_t h = shoff + uint64_t(i) * shentsize;
            const uint32_t type = r.u32(h + 4), flags = r.u32(h + 8);
            const uint32_t addr = r.u32(h + 12), off = r.u32(h + 16), size = r.u32(h + 20);
            std::string name;
            if (strSize > 0) {
                const uint64_t first = r.u32(h);
                // The scan stops at the table's end or after 256 bytes, whichever comes first. A
                // name of 255 characters still passes, as its zero byte is the 256th; a name
                // offset beyond the table fails without reading a byte.
                const uint64_t last = std::min<uint64_t>(strSize, first + kMaxNameLength);
                uint64_t p = first;
                while (p < last && elf[strOff + p])
                    ++p;
                if (p >= last) {
                    error = o.program + " is a malformed ELF file: the name of section " + std::to_string(i) +
                            " does not end in its string table";
                    return false;
                }
                name.assign(elf.begin() + std::ptrdiff_t(strOff + first), elf.begin() + std::ptrdiff_t(strOff + p));
            }
            if (!(flags & 0x2) || size == 0 || name == ".pdr")   // SHF_ALLOC
                continue;
            if (type != 1 && type != 8)   // SHT_PROGBITS, SHT_NOBITS; drops .reginfo, abiflags, notes
                continue;
            if (type == 1 && !r.ok(off, size)) {
                error = "section " + name + " lies outside the file";
                return false;
            }
            // Only stored data moves to its load address; uninitialised data keeps its run
            // address, as it has no bytes to load.
            pieces.push_back({name, type == 1 ? loadAddress(addr) : addr, size, off, type == 1});
        }
    } else {
        const uint32_t phoff = r.u32(28);
        const uint16_t phentsize = r.u16(42), phnum = r.u16(44);
        for (uint16_t i = 0; phentsize >= 32 && i < phnum; ++i) {
            const uint64_t h = phoff + uint64_t(i) * phentsize;
            if (r.u32(h) != 1)   // PT_LOAD
                continue;
            // Takes the physical address and the file size, so the part of a segment that exists
            // only in memory is not counted.
            const uint32_t off = r.u32(h + 4), addr = r.u32(h + 12), filesz = r.u32(h + 16);
            if (!r.ok(off, filesz)) {
                error = "segment lies outside the file";
                return false;
            }
            if (filesz)
                pieces.push_back({"segment", addr, filesz, off, true});
        }
    }

    // Without -c the image starts at the lowest section in the entry's memory:
    // sections of another memory (data placed in RAM) are not part of it.
    bool anyBits = false;
    // low covers all stored pieces, lowNearEntry only those at or less than 16 MiB below the
    // entry. With pieces at 0x00100000 and 0x80000000 and entry 0x80000100, the second gives
    // 0x80000000. All ones means none was found.
    uint32_t low = 0xFFFFFFFFu, lowNearEntry = 0xFFFFFFFFu;
    for (const Piece& p : pieces)
        if (p.bits) {
            anyBits = true;
            low = std::min(low, p.addr);
            if (p.addr <= image.entry && image.entry - p.addr < kMaxSpan)
                lowNearEntry = std::min(lowNearEntry, p.addr);
        }
    if (!anyBits) {
        error = o.program + " holds no code";
        return false;
    }
    image.base = o.hasLoadAddress ? o.loadAddress : (lowNearEntry != 0xFFFFFFFFu ? lowNearEntry : low);
    if (image.base & 3) {
        error = "load address " + hex(image.base) + " is not word aligned";
        return false;
    }
    // Kept in 64 bits because a piece may end exactly at 2^32.
    uint64_t end = image.base;
    bool anyUsed = false;
    std::vector<const Piece*> used;
    for (const Piece& p : pieces) {
        // The first test must come first: it guarantees that the subtraction in the second does
        // not go below zero.
        if (p.addr < image.base || uint64_t(p.addr) + p.size - image.base > kMaxSpan) {
            // Uninitialised data elsewhere (bss in RAM) is cleared at run time.
            if (!p.bits)
                continue;
            image.warnings.push_back("section " + p.name + " at " + hex(p.addr) +
                                     " lies outside the image at " + hex(image.base) + " and is not included");
            continue;
        }
        used.push_back(&p);
        // Only stored data moves the end, so uninitialised data takes up room only where stored
        // data follows it.
        if (p.bits) {
            anyUsed = true;
            end = std::max<uint64_t>(end, uint64_t(p.addr) + p.size);
        }
    }
    if (!anyUsed) {
        error = "no code lies at the load address " + hex(image.base);
        return false;
    }
    // Rounds the length up to whole words: a base of 0x1000 and an end of 0x1006 give 8 bytes, the
    // last two zero.
    std::vector<uint8_t> bytes(size_t((end - image.base + 3) & ~uint64_t(3)), 0);
    for (const Piece* p : used) {
        if (!p->bits)
            continue;
        // Both ranges were checked before: the source when the piece was gathered, the target by
        // the span test and end. Where pieces overlap, the later one wins.
        std::copy(elf.begin() + p->offset, elf.begin() + p->offset + p->size, bytes.begin() + (p->addr - image.base));
    }
    image.code.resize(bytes.size() / 4);
    for (size_t i = 0; i < image.code.size(); ++i) {
        const uint8_t* b = &bytes[i * 4];
        // Turns target bytes into word values, so the byte order of the ELF file ends here:
        // big-endian bytes 12 34 56 78 become 0x12345678.
        image.code[i] = r.little ? (b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24)
                                 : (b[3] | b[2] << 8 | b[1] << 16 | uint32_t(b[0]) << 24);
    }
    return true;
}

std::vector<uint32_t> imageWords(const Image& image, const Options& o)
{
    std::vector<uint32_t> words;
    if (o.format != 'l') {
        uint32_t sum = 0;
        for (uint32_t w : image.code)
            sum += w;
        words = {image.base, image.entry, uint32_t(image.code.size()), o.xtal, o.pllMode, o.pllCode,
                 o.divider, sum, uint32_t(uint8_t(o.format))};
    }
    words.insert(words.end(), image.code.begin(), image.code.end());
    return words;
}

int run(const char* tool, int argc, char** argv, bool flashStyle)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    Options o;
    std::string error;
    Image image;
    // Returns the exit status, so a caller can report and leave in one statement.
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "%s: error: %s\n", tool, message.c_str());
        return 1;
    };
    if (!parseArguments(args, flashStyle, o, error))
        return fail(error + "\nusage: " + tool + " [-p|-i|-m|-l] [-c addr] [-u entry] [-x mhz] [-d 0|1] [-r code]" +
                    (flashStyle ? " [-m divider]" : "") + " program");
    std::ifstream in(o.program, std::ios::binary);
    if (!in)
        return fail("cannot open " + o.program);
    std::vector<uint8_t> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!buildImage(elf, o, image, error))
        return fail(error);
    // Warnings do not stop the conversion; the file is still written.
    for (const std::string& w : image.warnings)
        std::fprintf(stderr, "%s: warning: %s\n", tool, w.c_str());
    const std::vector<uint32_t> words = imageWords(image, o);
    std::vector<uint8_t> out;
    out.reserve(words.size() * 4);
    // Shifting writes the low byte first whatever the host's byte order: 0x12345678 is stored as
    // 78 56 34 12.
    for (uint32_t w : words)
        for (int s = 0; s < 32; s += 8)
            out.push_back(uint8_t(w >> s));
    std::ofstream f(o.output, std::ios::binary | std::ios::trunc);
    // The flush brings out errors of buffered data before success is reported.
    if (!f || !f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size())) || !f.flush())
        return fail("cannot write " + o.output);
    std::printf("%s: %s: %zu code words at %s, entry %s\n", tool, o.output.c_str(), image.code.size(),
                hex(image.base).c_str(), hex(image.entry).c_str());
    if (o.format == 'i')
        for (size_t i = 0; i < 9 && i < words.size(); ++i)
            std::printf("header %zu: %s\n", i, hex(words[i]).c_str());
    return 0;
}

} // namespace elfimage
