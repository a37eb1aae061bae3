#ifndef SIMTECH_H
#define SIMTECH_H

// A technology as the simulated MCU plays it: the hardware breakpoint
// registers its technology file names (BRK0_REG, BRK1_REG) and where a
// breakpoint halts (at the register's value - 0xc on T4 and T5, - 4 after
// them). The file is the installation's technology/<name>.tech, found
// without regard to case and read with the program's own reader.

#include <QString>
#include <QStringList>
#include <cstdint>

struct SimTechnology
{
    static constexpr uint32_t StandardBrk0 = 0x1F800C04u, StandardBrk1 = 0x1F800C05u;

    // T4 T5 D6 Y5 Y6 Y7: the index the simulated MCU takes.
    static const QStringList& names();
    // TARVIK_INSTALL when set, else the installation folder of this build.
    static QString installDir();
    // The technology file of a technology in an installation (its path even
    // when there is none).
    static QString fileOf(const QString& installDir, const QString& name);

    // Reads the technology of the index from the installation; false with
    // the reason when its file cannot be read or names no breakpoint
    // registers (the standard ones are kept then).
    bool read(int techIndex, const QString& installDir = SimTechnology::installDir(), QString* error = nullptr);

    int index = 0;
    uint32_t brk0 = StandardBrk0;
    uint32_t brk1 = StandardBrk1;
    int haltOffset = 0xc;
};

#endif // SIMTECH_H
