// Image conversion shared by the converters `convert` and `flashconvert`.
//
// Both read a linked MIPS ELF program and write "<program>.bin": a sequence of
// 32-bit little-endian words. Unless the raw load format (-l) is chosen, the
// code words follow a header of nine words:
//
//   word 0  load address (-c, else the lowest address of the loaded sections)
//   word 1  entry address (-u, else the ELF entry point)
//   word 2  number of code words that follow the header
//   word 3  crystal frequency in MHz (-x)
//   word 4  PLL mode, 0 or 1 (-d)
//   word 5  PLL code (-r)
//   word 6  MCU clock divider (-m of flashconvert)
//   word 7  sum of the code words, modulo 2^32
//   word 8  format letter: 'p' (flash program), 'i' (as 'p', header also
//           printed), 'm' (RAM image of convert)
//
// A clock word whose option is not given is 0xFFFFFFFF. The code words are the
// program's allocated sections from the load address upwards; gaps and
// uninitialised data lying between them are zero, trailing uninitialised data
// is not stored, and the MIPS bookkeeping sections (.reginfo, .MIPS.abiflags,
// .MIPS.options, .pdr) are left out. Each section is stored at its load
// address (initialised data linked into RAM and loaded behind the code, which
// the start-up copies). A section whose load address lies below the load
// address of the image or further than 16 MiB above it (data placed in another
// memory, such as RAM, without a load address in the image) is left out with a
// warning; uninitialised data there is left out without one. Without -c the load address is the lowest
// section address within 16 MiB below the entry.
//
// Options (a program path as the last argument):
//   -p        flash program image with header (flashconvert)
//   -i        like -p; also prints the header words
//   -m        RAM image with header (convert); for flashconvert -m takes the
//             MCU clock divider as value
//   -l        raw load image: the code words only, no header (ROM builds and
//             ROM2 loads, which take the image from its first word)
//   -c ADDR   load address, hexadecimal     -u ADDR  entry address, hexadecimal
//   -x MHZ    crystal frequency, decimal    -d 0|1   PLL mode
//   -r CODE   PLL code, decimal             -o FILE  output file instead of <program>.bin
//
// Failures are printed on standard error as "<tool>: error: <message>" and give
// the exit status 1; warnings are printed as "<tool>: warning: <message>".

#ifndef TARVIK_ELFIMAGE_H
#define TARVIK_ELFIMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace elfimage {

struct Options
{
    char format = 'p';          // 'p', 'i', 'm' or 'l'
    bool hasLoadAddress = false;
    uint32_t loadAddress = 0;
    bool hasEntry = false;
    uint32_t entry = 0;
    uint32_t xtal = 0xFFFFFFFFu;
    uint32_t pllMode = 0xFFFFFFFFu;
    uint32_t pllCode = 0xFFFFFFFFu;
    uint32_t divider = 0xFFFFFFFFu;
    std::string program;
    std::string output;         // empty: program + ".bin"
};

struct Image
{
    uint32_t base = 0;
    uint32_t entry = 0;
    std::vector<uint32_t> code;     // code word values
    std::vector<std::string> warnings;
};

// Parses the command line (without argv[0]). flashStyle: -m takes a value.
// Returns false with a message in error.
bool parseArguments(const std::vector<std::string>& args, bool flashStyle, Options& options,
                    std::string& error);

// Builds the code words from the bytes of an ELF file.
bool buildImage(const std::vector<uint8_t>& elf, const Options& options, Image& image, std::string& error);

// The words of the .bin file: header (unless format 'l') and code.
std::vector<uint32_t> imageWords(const Image& image, const Options& options);

// The whole converter: arguments to exit status, messages to the streams.
int run(const char* tool, int argc, char** argv, bool flashStyle);

} // namespace elfimage

#endif
