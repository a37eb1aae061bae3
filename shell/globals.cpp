/*
 * Defines the program-wide settings with their starting values, which other code changes in place,
 * and derives the installation's folders from a working directory.
 */
#include "globals.h"

const QVector<QString> baudRateNames = {
    "9600", "19200", "38400", "115200", "153600", "230400", "460800", "921600", "1500000"};
// Parallel to baudRateNames: the same index must mean the same rate in both.
const QVector<int> baudRateValues = {
    9600, 19200, 38400, 115200, 153600, 230400, 460800, 921600, 1500000};

QString installDir;
QString binDir;
QString toolchainDir;
QString defaultToolchainDir;

QFont editorFont;

// On Linux the tools carry no ".exe".
QString gppPath = "mips-elf-g++";
QString gccPath = "mips-elf-gcc";
QString gccOptions = "-EL -DPRT_UART -msoft-float -march=mips1 -std=gnu99 -G 0 -c";
QString asPath = "mips-elf-as";
QString asOptions = "-EL -msoft-float";
QString ldPath = "mips-elf-ld";
QString ldOptions = "-EL -eentry -s -N";
QString objdumpPath = "mips-elf-objdump";
QString objdumpOptions;
QString arPath = "mips-elf-ar";
QString arOptions = "rcs";
QString convertPath = "convert";
QString flashConvertPath = "flashconvert";
QString optimizeOption = "-O2";
QString debugCompileOptions = "-g -Wa,-adhls";
QString listingCompileOption = "-Wa,-adhls";
QString listingAsOption = "-adhls";
QString mapLinkOption = "-M";

InstallFolders installFoldersFor(const QString& workingDir)
{
    InstallFolders f;
    f.binDir = workingDir;
    if (!f.binDir.endsWith("/bin", Qt::CaseSensitive))
        f.binDir += "/bin";
    // Drops the four characters of "/bin", which the step above has ensured. Both /opt/t and
    // /opt/t/bin give installDir /opt/t and toolchainDir /opt/t/compiler/bin.
    f.installDir = f.binDir.left(f.binDir.size() - 4);
    f.toolchainDir = f.installDir + "/compiler/bin";
    return f;
}
