// The command interpreter: the command table and the commands that check
// their words before they call one operation of the main window.
#include "ktcommandline.h"

#include "consolehost.h"
#include "globals.h"
#include "memorymap.h"
#include "projectsettings.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

namespace {

// Text of an unsigned 32-bit hexadecimal number (an optional 0x or 0X prefix).
bool isHex32(const QString& text)
{
    bool ok = false;
    // A number beyond 32 bits fails here: ffffffff passes, 100000000 does not.
    text.toUInt(&ok, 16);
    return ok && !text.trimmed().isEmpty();
}

// Base 10 is fixed, so 0x10 is refused and 010 means ten, not eight.
bool isDec32(const QString& text)
{
    bool ok = false;
    text.toUInt(&ok, 10);
    return ok;
}

// Gives 0 for text that is no number, which looks like address 0; callers test the text with
// isHex32 first.
quint32 hex32(const QString& text)
{
    return text.toUInt(nullptr, 16);
}

// Without a leading 0x or 0X: the form the MCU's monitor reads, at most
// eight digits (its number reading stops at sixteen and takes what follows
// for the next one): a longer text of leading zeros goes without them.
QString bareHex(QString text)
{
    if (text.startsWith("0x") || text.startsWith("0X"))
        text.remove(0, 2);
    // 0x0010300000 loses its prefix, still has ten digits and becomes 10300000. Since isHex32
    // holds, the value fits 32 bits and so eight digits. Shorter text keeps its zeros and
    // capitals, and text that is not hexadecimal comes back without its prefix only.
    if (text.size() > 8 && isHex32(text))
        return QString::number(hex32(text), 16);
    return text;
}

// A word of a read reply as it is printed: other than hexadecimal digits
// (an answer out of step) it was not read.
QString replyWord(const QString& word)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
    return digits.match(word).hasMatch() ? word : QString(NotReadText);
}

// A decimal number from 0 to 255, or -1.
int byteValue(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // 0 is a valid result, so callers have to test for less than 0 and not for zero.
    return ok && value >= 0 && value <= 0xff ? value : -1;
}

const quint32 NrvBase = MemoryMap::NrvBase;
const quint32 NrvSize = MemoryMap::NrvSize;
const quint32 RegisterBlockAlign = MemoryMap::RegisterBlockAlign;
// The word whose write of 0 starts the boot ROM's flash erase: outside the
// memory map, written all the same.
const quint32 FlashEraseWord = 0x10300000;
// Most words one console read asks for: the reply comes within a few seconds.
const quint32 MaxReadWords = 1024;

// Answers words that fit no form of set; an unknown setting in the three-word form gets
// SetSettingUsage instead.
const char* const SetUsage = "set sync|rom|slave|port|recvport <data>|variable <name> <value>";
const char* const SetSettingUsage =
    "set sync|rom|clk|brp|slave|port|recvport <data>|variable <name> <value>|load <ROM|FLASH>";
const char* const WriteUsage = "write <address> <value>";
const char* const ReadUsage = "read <address> [ <count>]";
const char* const LoadUsage = "load <file <address> <bin file>|tech <techname>>";
const char* const TestUsage = "test <RAM|FLASH> <start_addr> <count>";
const char* const SendxUsage = "sendx <byte in hex> [<byte in hex> ...], each byte from 0 to ff";

} // namespace

// The adapter made here belongs to this object: ownHost remembers it for the destructor, while all
// commands work through host.
KTCommandLine::KTCommandLine(Tarvik* tarvik) : host(createMainWindowConsoleHost(tarvik))
{
    ownHost = host;
}

// The caller keeps ownership of this host. ownHost is not set here and must be null from its
// declaration, because the destructor deletes whatever it holds.
KTCommandLine::KTCommandLine(ConsoleHost* host) : host(host) {}

KTCommandLine::~KTCommandLine()
{
    delete ownHost;
}

void KTCommandLine::printUsage(const QString& text)
{
    host->printError(text + "\n\n");
}

// Splits the line into words and picks the command by the first one. Each branch checks the number
// of words it needs, then calls the host directly or a method that checks the words further. A
// line that fits no form gets a usage text.
void KTCommandLine::runCommand(QString line)
{
    // Leading blanks would give an empty first word, and the line would be dropped as empty.
    // sendCommand also relies on the line starting with its command word.
    line.replace(QRegularExpression("^\\s*"), QString());
    // With empty parts kept, the list has at least one word, so w.at(0) is valid even for an empty
    // line. A blank at the end of the line adds an empty last word: "info b " has three words and
    // gets the usage text. Commands with a free number of words test for such an empty word
    // themselves.
    const QStringList w = line.split(QRegularExpression("\\s+"), Qt::KeepEmptyParts);
    const int n = w.size();
    const QString& cmd = w.at(0);

    if (cmd.isEmpty())
        return;

    // In every condition of this table the word count stands before the words, because an index
    // past the end of the list is an error in Qt.
    if (cmd == "dis") {
        if (n == 2)
            disableCommand(w[1]);
        else
            printUsage("dis(able) should have one and only one parameter");
    } else if (cmd == "en") {
        if (n == 2)
            enableCommand(w[1]);
        else
            printUsage("en(able) should have one and only one parameter");
    } else if (cmd == "b") {
        if (n == 2)
            breakCommand(w[1]);
        else
            printUsage("b --set breakpoint should have one and only one parameter");
    } else if (cmd == "dump") {
        if (n == 3 && w[1] == "function" && w[2] == "map") {
            if (host->hasProject())
                host->dumpFunctionMap();
            else
                printUsage("dump function map: no project loaded");
        } else {
            printUsage("dump function map");
        }
    } else if (cmd == "cal" || cmd == "prog") {
        // Words after cal or prog are ignored.
        halvoCommand(cmd);
    } else if (cmd == "convert") {
        if (n != 2) {
            printUsage("convert <-p|-l|-i>");
        } else if (!host->hasProject()) {
            printUsage("convert: no project loaded");
        } else {
            // -i gives 2 and -l gives 1; -p gives 0, and so does any other word.
            host->runConvert(w[1] == "-i" ? 2 : w[1] == "-l" ? 1 : 0);
        }
    } else if (cmd == "del") {
        if (n == 2)
            deleteCommand(w[1]);
        else
            printUsage("del --delete breakpoint should have an id as parameter");
    } else if (cmd == "info") {
        if (n != 2)
            printUsage("info should have one and only one parameter");
        else if (w[1] == "b")
            infoBreakpointsCommand();
        else if (w[1] == "port")
            host->listSerialPorts();
        else
            printUsage("info <b|port>");
    } else if (cmd == "p") {
        // Both spellings hand on the same format: "p /x count" splits into /x and count, and "p/x
        // count" cuts the first letter off its command word, which leaves /x again.
        if (n == 2)
            printCommand(QString(), w[1]);
        else if (n == 3)
            printCommand(w[1], w[2]);
        else
            printUsage("p should have a variable name with a format parameter");
    } else if (cmd.startsWith("p/")) {
        // The format joined to the command word, as other debuggers take it: p/x <name>.
        if (n == 2)
            printCommand(cmd.mid(1), w[1]);
        else
            printUsage("p should have a variable name with a format parameter");
    } else if (cmd == "load" || cmd == "l") {
        // The path has to be one word: a file name with a blank in it makes five words and gets
        // the usage text.
        if (n == 4 && w[1] == "file")
            loadFileCommand(w[2], w[3]);
        else if (n == 3 && w[1] == "tech")
            loadTechCommand(w[2]);
        else
            printUsage(LoadUsage);
    } else if (cmd == "write" || cmd == "w") {
        // The address keeps its case here, since writeCommand looks it up among the technology's
        // names exactly as typed.
        if (n == 3)
            writeCommand(w[1], w[2]);
        else
            printUsage(WriteUsage);
    } else if (cmd == "read" || cmd == "r") {
        // Capitals let a register be typed in any case, as resolveRegister compares names exactly.
        // A typed 0x becomes 0X on the way, which isHex32 and bareHex both accept.
        if (n == 2)
            readWordCommand(w[1].toUpper());
        else if (n == 3)
            readWordsCommand(w[1].toUpper(), w[2]);
        else
            printUsage(ReadUsage);
    } else if (cmd == "jump" || cmd == "j") {
        if (n == 2)
            jumpCommand(w[1]);
        else
            printUsage("jump <address>");
    } else if (cmd == "mon") {
        if (n == 3 && w[1] == "add")
            host->monitorVariable(w[2]);
        else if (n == 3 && w[1] == "del")
            host->unmonitorVariable(w[2]);
        else
            printUsage("mon add/del <var name|address>");
    } else if (cmd == "sync") {
        if (n != 2)
            printUsage("sync <write|link>");
        else if (w[1] == "write")
            host->setWriteAck(true);
        else if (w[1] == "link")
            sendToHalvo("c" + host->halvoUartMax() + " " + host->halvoUartMin() + "\r",
                        "sync link: UART limits " + host->halvoUartMax() + " to " + host->halvoUartMin()
                            + " sent to the Halvo adapter");
        else
            printUsage("sync <write|link>");
    } else if (cmd == "async") {
        if (n == 2 && w[1] == "write")
            host->setWriteAck(false);
        else
            printUsage("async <write>");
    } else if (cmd == "set") {
        setCommand(w);
    } else if (cmd == "key") {
        if (n == 2)
            host->writeData(("k" + w[1].toUpper() + "\r").toLocal8Bit());
        else
            printUsage("key <private-key in hex>");
    } else if (cmd == "sendx") {
        sendxCommand(w);
    } else if (cmd == "send") {
        // Gets the line and not the words, so that runs of blanks within the text are sent as
        // typed.
        sendCommand(line);
    } else if (cmd == "jtag") {
        // jtagCommand reads the second word at once, so this check has to come before the call.
        if (n >= 2)
            jtagCommand(w);
        else
            printUsage("unknown jtag command");
    } else if (cmd == "clear") {
        if (n == 1)
            host->clearOutputWindow();
        else if (n == 2 && w[1] == "sport")
            host->clearSportWindow();
        else if (n == 2 && w[1] == "search")
            host->clearSearchWindow();
        else
            printUsage("clear < |sport|search>");
    } else if (cmd == "disable" || cmd == "enable") {
        const bool on = cmd == "enable";
        if (n == 2 && w[1] == "sport")
            host->setSportOutput(on);
        else if (n == 2 && w[1] == "log")
            host->setLogOutput(on);
        else
            printUsage(cmd + " < |sport|log>");
    } else if (cmd == "debug") {
        if (n == 3)
            debugCommand(w[1], w[2]);
        else
            printUsage("debug tarvik <on|off>");
    } else if (cmd == "plot") {
        if (n == 3 && w[1] == "selected")
            host->plotSelected(w[2]);
        else
            printUsage("plot selected <name>");
    } else if (cmd == "build") {
        // Only the choice is recorded here: buildForRom becomes 1 for "build ROM" and 0 for
        // everything else.
        const bool rom = n == 2 && w[1] == "ROM";
        buildForRom = rom ? 1 : 0;
        if (!rom && n != 1)
            printUsage("build [ROM]");
    } else if (cmd == "save") {
        saveCommand(w);
    } else if (cmd == "reset") {
        resetCommand();
    } else if (cmd == "interrupt") {
        interruptCommand();
    } else if (cmd == "test") {
        testCommand(w);
    } else if (cmd == "scan") {
        host->findMCUBaudRate(4800, 115200);
    } else if (cmd == "help") {
        // "help" alone lists the commands as "help commands" does.
        if (n == 1 || (n == 2 && w[1] == "commands"))
            printHelp(QString());
        else if (n == 3 && w[1] == "command")
            printHelp(w[2]);
        else
            printUsage("help commands|command <name>");
    } else {
        printUsage("unknown command");
    }
}

// --- breakpoints

namespace {

// A breakpoint number of the list, or 0 after printing why not.
int breakpointNumber(KTCommandLine* cl, ConsoleHost* host, const QString& id, const QString& usage)
{
    // Returning 0 for a refusal works because numbers start at 1: the callers use the result
    // directly as their condition.
    bool ok = false;
    const int n = id.toInt(&ok, 10);
    if (!ok) {
        cl->printUsage(usage);
        return 0;
    }
    const QVector<BreakpointRecord> list = host->breakpoints();
    // Entry 0 of the list is not offered as a breakpoint, so a list of four entries allows 1 to 3.
    // An entry without a line counts as no breakpoint even though its number lies within the list.
    if (n < 1 || n >= list.size() || list[n].line < 0) {
        cl->printUsage("no breakpoint " + id + " (info b lists them)");
        return 0;
    }
    return n;
}

} // namespace

// On 0 the reason has already been printed and the host is not called. Enabling and deleting
// follow the same pattern.
void KTCommandLine::disableCommand(const QString& id)
{
    if (const int n = breakpointNumber(this, host, id, "dis <breakpoint number>"))
        host->disableBreakpoint(n);
}

void KTCommandLine::enableCommand(const QString& id)
{
    if (const int n = breakpointNumber(this, host, id, "en <breakpoint number>"))
        host->enableBreakpoint(n);
}

void KTCommandLine::deleteCommand(const QString& id)
{
    if (const int n = breakpointNumber(this, host, id, "del --delete breakpoint should have an id as parameter"))
        host->deleteBreakpoint(n);
}

void KTCommandLine::breakCommand(const QString& where)
{
    QString file;
    QString lineText;
    if (where.contains(':')) {
        const QStringList parts = where.split(':');
        file = parts.at(0);
        lineText = parts.at(1);
    } else {
        // A bare line number refers to the tab on show, so the same command means another file
        // after a change of tab.
        file = host->currentEditorFile();
        lineText = where;
        if (file.isEmpty()) {
            printUsage("b <line> needs a file open in the editor, or b <file>:<line>");
            return;
        }
    }
    host->addBreakpoint(file, lineText.toInt());
}

void KTCommandLine::infoBreakpointsCommand()
{
    const QVector<BreakpointRecord> list = host->breakpoints();
    // The number printed is the index in the list, which is what en, dis and del take. Entries
    // without a line are left out but still count, so the numbers shown may have gaps.
    for (int i = 1; i < list.size(); ++i) {
        const BreakpointRecord& bp = list[i];
        if (bp.line < 0)
            continue;
        host->printOutput("  " + QString::number(i) + "\t" + bp.file + ":" + QString::number(bp.line) + "\t"
                          + (bp.enabled ? "en" : "dis"));
    }
}

// --- variables

void KTCommandLine::printCommand(const QString& format, const QString& name)
{
    host->printVariable(format, name);
}

// --- programs and technology

void KTCommandLine::loadFileCommand(const QString& address, const QString& file)
{
    if (!isHex32(address)) {
        printUsage(LoadUsage);
        return;
    }
    // The address goes to the upload as decimal text: 18 for 0x12. It stays 0 unless the link is
    // master/slave and a project is open to give one.
    QString mac = "0";
    if (host->isMasterSlave() && host->hasProject())
        mac = QString::number(uint(host->macAddress()));
    // The address is set before the upload starts, and the upload gets the same text.
    host->setLoadAddress(address);
    host->uploadProgram(mac, address, file, 19200);
}

void KTCommandLine::loadTechCommand(const QString& name)
{
    // Only a technology of the installation: never a path.
    const QString folder = installDir + "/technology";
    QString path;
    // Without separators and without a leading dot, the name can not lead out of the folder: ../T4
    // is refused before the folder is read.
    if (!name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.startsWith('.')) {
        // D6 uses the files of T4.
        const QStringList wanted{name.compare("D6", Qt::CaseInsensitive) == 0 ? QString("T4.tech") : name + ".tech"};
        // The folder's own list is searched without regard to case, so "t4" finds T4.tech also
        // where file names are case-sensitive. The path is built from the name as it stands on
        // disk.
        const QStringList files = QDir(folder).entryList({"*.tech"}, QDir::Files);
        for (int i = 0; i < wanted.size() && path.isEmpty(); ++i) {
            for (const QString& f : files) {
                if (f.compare(wanted[i], Qt::CaseInsensitive) == 0) {
                    path = folder + "/" + f;
                    break;
                }
            }
        }
    }
    if (path.isEmpty()) {
        printUsage("load tech: unknown technology " + name + ", load tech <T4|T5|D6|Y5|Y6|Y7>");
        return;
    }
    // The technology keeps the typed name while the file may be another one's: for D6 the host is
    // told D6 and then reads T4.tech.
    host->setTechnology(name);
    host->readTechFile(path);
}

void KTCommandLine::jumpCommand(const QString& address)
{
    if (!isHex32(address)) {
        printUsage("jump <address>");
        return;
    }
    // A program starts in RAM or flash: a jump elsewhere would leave the
    // MCU where no monitor answers again.
    const MemoryMap map = memoryMap();
    const quint32 a = hex32(address);
    // An address outside all regions is refused here, a register's address by the next test. Two
    // tests give two reasons; in this order, what fails the second one can only be a register.
    if (!map.holds(a, 4)) {
        printUsage(map.outside("jump", bareHex(address), a, 4));
        return;
    }
    if (!map.inMemory(a, 4)) {
        printUsage("jump: " + bareHex(address) + " is a register's address; a program starts in RAM or flash");
        return;
    }
    host->jumpTo(bareHex(address));
}

// --- memory

void KTCommandLine::writeCommand(const QString& address, const QString& value)
{
    // A technology name stands for its address; the road follows the address.
    const QHash<QString, QString> defines = host->techDefines();
    // The name has to match exactly. Other text is taken as the address itself and has to pass the
    // hexadecimal test that follows.
    const QString resolved = defines.contains(address) ? defines.value(address) : address;
    if (!isHex32(resolved) || !isHex32(value)) {
        printUsage(WriteUsage);
        return;
    }
    int base = 0;
    int size = 0;
    host->flashRange(base, size);
    // Without a flash size the choice at the end of this method would send every address outside
    // the NRV area down the memory way, so the command stops here.
    if (size <= 0) {
        printUsage("write: no technology loaded, so flash and RAM can not be told apart (load tech <name>)");
        return;
    }
    const quint32 a = hex32(resolved);
    if (!wordAddressAllowed("write", a))
        return;
    // Outside the memory map the MCU's store faults inside its monitor,
    // whose answers then never come or come out of step: nothing is sent.
    const MemoryMap map = memoryMap();
    // A register takes one byte of the address space, so the last register still fits; with a
    // length of 4 it would reach past the end of its block. Elsewhere a whole word has to lie
    // within the map.
    if (a != FlashEraseWord && !map.holds(a, inRegisterBlock(a) ? 1 : 4)) {
        printUsage(map.outside("write", bareHex(resolved), a, 4));
        return;
    }
    // Comparing the distance from the base avoids the sum of base and size, which could overflow.
    // With base 1000 and size 800, both hexadecimal, 17fc lies 7fc away and is flash, 1800 lies
    // 800 away and is not. The lower bound is tested first because the unsigned difference would
    // wrap below the base. The NRV area is written the same way as flash.
    const bool flash = (a >= quint32(base) && a - quint32(base) < quint32(size)) || (a >= NrvBase && a - NrvBase < NrvSize);
    if (flash)
        writeFlashCommand(resolved, value);
    else
        writeMemoryCommand(resolved, value);
}

// Expects an address as a number: unlike writeMemoryCommand, it looks up no technology name.
void KTCommandLine::writeFlashCommand(const QString& address, const QString& value)
{
    if (!isHex32(address) || !isHex32(value)) {
        printUsage(WriteUsage);
        return;
    }
    // mcuRefuses gives its own reason, so nothing more is printed when it returns true. It is
    // asked last, when only a complete and well-formed write is left.
    if (!host->mcuRefuses(McuRule::Ask::Write, "write"))
        host->writeFlashBlock(bareHex(address), {bareHex(value)});
}

void KTCommandLine::writeMemoryCommand(const QString& address, const QString& value)
{
    // Names are resolved here as well, so the method can be called with a name; an address that
    // writeCommand has already resolved normally passes through as it is.
    const QHash<QString, QString> defines = host->techDefines();
    const QString resolved = defines.contains(address) ? defines.value(address) : address;
    if (!isHex32(resolved) || !isHex32(value)) {
        printUsage(WriteUsage);
        return;
    }
    if (!host->mcuRefuses(McuRule::Ask::Write, "write"))
        host->writeMemoryBlock(bareHex(resolved), {bareHex(value)});
}

// Turns a register's name into its address and returns other text unchanged, for the caller to
// test as a number. The name is tried first: a register called ADC would win over the hexadecimal
// number ADC. If two registers share a name, the first one counts.
QString KTCommandLine::resolveRegister(QString address)
{
    const QVector<VariableRecord> regs = host->periRegs();
    for (const VariableRecord& r : regs) {
        if (r.name == address)
            return r.address.toString();
    }
    return address;
}

void KTCommandLine::readWordCommand(const QString& address)
{
    const QString a = resolveRegister(address);
    if (!isHex32(a)) {
        printUsage(ReadUsage);
        return;
    }
    // The range is checked first, so the host is asked about the MCU's state only for a read that
    // can be carried out. Both calls print their own reason for a refusal.
    if (!readableRange(a, 1) || host->mcuRefuses(McuRule::Ask::Read, "read"))
        return;
    const QStringList words = host->readMemory(bareHex(a), "1");
    // A read without an answer has said so; it shows no empty value.
    if (!words.isEmpty() && !words.first().isEmpty() && !host->exchangeEnded())
        host->printOutput("addr: " + a.toUpper() + " value: " + replyWord(words.first()));  // a register's as a typed one
}

// Each register is one word at its own byte address: one read each.
QStringList KTCommandLine::readRegisters(quint32 address, quint32 count)
{
    QStringList words;
    for (quint32 i = 0; i < count; ++i) {
        const QStringList word = host->readMemory(QString::number(address + i, 16).toUpper(), "1");
        // The first register without an answer ends the loop, so the list may be shorter than
        // count: if the third of four stays silent, two words come back.
        if (word.isEmpty() || word.first().isEmpty())
            break;
        words << word.first();
    }
    return words;
}

bool KTCommandLine::registerBlock(quint32& low, quint32& high)
{
    // From the 4 KB boundary below the technology's highest register up to it.
    return memoryMap().registerBlock(low, high);
}

// Built anew from the host's ranges on each call, so a technology loaded between two commands
// counts at once and no copy can go stale.
MemoryMap KTCommandLine::memoryMap()
{
    int ramBase = 0, ramSize = 0, flashBase = 0, flashSize = 0;
    host->ramRange(ramBase, ramSize);
    host->flashRange(flashBase, flashSize);
    return MemoryMap(ramBase, ramSize, flashBase, flashSize, host->periRegs());
}

bool KTCommandLine::inRegisterBlock(quint32 address)
{
    quint32 low = 0, high = 0;
    // high is the address of the last register itself, so it belongs to the block.
    return registerBlock(low, high) && address >= low && address <= high;
}

// RAM, flash and the NRV area take whole words only: the MCU's word access
// elsewhere is an address error. Registers sit at every byte address.
bool KTCommandLine::wordAddressAllowed(const char* command, quint32 address)
{
    if (address % 4 == 0 || inRegisterBlock(address))
        return true;
    // An address in the gap after the registers gets the more exact message. pastRegisters prints
    // it, and the alignment message below must not follow as a second one.
    if (pastRegisters(command, address))
        return false;
    // Names the two nearest word addresses: for 1002 these are 1000 and 1004, all hexadecimal.
    printUsage(QString("%1: address %2 is not a multiple of 4; memory is read and written in whole words (%3 or %4)")
                   .arg(command)
                   .arg(address, 0, 16)
                   .arg(address & ~3u, 0, 16)
                   .arg((address & ~3u) + 4, 0, 16));
    return false;
}

// An address between the last register and the end of its 4 KB block
// names no register: said with the registers there are.
bool KTCommandLine::pastRegisters(const char* command, quint32 address)
{
    quint32 low = 0, high = 0;
    // With registers from 5000 to 5043, hexadecimal, the addresses 5044 to 5fff are refused here
    // and 6000 is left to other checks. Addresses up to high return first, so the subtraction can
    // not wrap below low.
    if (!registerBlock(low, high) || address <= high || address - low >= RegisterBlockAlign)
        return false;
    printUsage(QString("%1: address %2 lies past the last register, %3; the registers are %4 to %5")
                   .arg(command)
                   .arg(address, 0, 16)
                   .arg(high, 0, 16)
                   .arg(low, 0, 16)
                   .arg(high, 0, 16));
    return true;
}

// Decides whether a read of count words from address may be sent, and prints the reason if not.
// The address must already have passed isHex32. A range that crosses from one region into
// something else is refused as a whole.
bool KTCommandLine::readableRange(const QString& address, quint32 count)
{
    const MemoryMap map = memoryMap();
    if (!map.known()) {
        printUsage("read: no technology loaded, so its memory map is not known (load tech <name>)");
        return false;
    }
    // The limit also keeps the byte length small: 1024 words are 4096 bytes.
    if (count < 1 || count > MaxReadWords) {
        printUsage("read: the count is 1 to " + QString::number(MaxReadWords) + " words");
        return false;
    }
    // Kept in 64 bits, since the end of a range at the top of the address space, such as fffffffc
    // plus 4, does not fit in 32.
    const quint64 start = hex32(address);
    // Memory is counted in words of four bytes, so 8 words need 32 bytes within the map; 8
    // registers need only 8 addresses. Once the range fits, the start alone decides the alignment,
    // as the later words follow in steps of four.
    if (map.inMemory(start, 4 * quint64(count)))
        return wordAddressAllowed("read", quint32(start));
    // Registers one byte apart: the count counts registers.
    if (map.inRegisters(start, count))
        return true;
    // Outside every region: that is the reason, whatever the alignment.
    if (count == 1 && pastRegisters("read", quint32(start)))
        return false;
    printUsage(QString("read: %1 at %2 lie%3 outside the memory map: ")
                   .arg(count == 1 ? QString("1 word") : QString::number(count) + " words")
                   .arg(bareHex(address))
                   .arg(count == 1 ? "s" : "")
               + map.regions());
    return false;
}

void KTCommandLine::readWordsCommand(const QString& address, const QString& count)
{
    const QString a = resolveRegister(address);
    if (!isHex32(a) || !isDec32(count)) {
        printUsage(ReadUsage);
        return;
    }
    // A count of 0 gets this far and is refused by readableRange with the permitted limits.
    const quint32 n = count.toUInt();
    if (!readableRange(a, n) || host->mcuRefuses(McuRule::Ask::Read, "read"))
        return;
    // The first address is enough to choose the way, because readableRange has accepted the range
    // as lying in memory or in registers as a whole. Memory is read with one request for n words,
    // registers with one request each.
    const QStringList words = inRegisterBlock(hex32(a)) ? readRegisters(hex32(a), n)
                                                        : host->readMemory(bareHex(a), QString::number(n));
    // A read without an answer has said so; it shows no empty header.
    if (host->exchangeEnded() || words.join(QString()).isEmpty())
        return;
    host->printOutput("addr: " + a.toUpper() + " count: " + count);
    for (const QString& word : words)
        host->printOutput("  " + replyWord(word));
}

// --- tests

void KTCommandLine::testCommand(const QStringList& w)
{
    bool ok = false;
    // The count is read only when there are four words; otherwise ok stays false. The next
    // condition then stops at !ok and does not touch w[1], which a bare "test" does not have.
    const int count = w.size() == 4 ? w[3].toInt(&ok, 10) : 0;
    if (!ok || (w[1] != "FLASH" && w[1] != "RAM") || count < 0) {
        printUsage(TestUsage);
        return;
    }
    if (w[1] == "FLASH")
        host->flashTest(w[2], count);
    else
        host->ramTest(w[2], count);
}

// --- settings

void KTCommandLine::setCommand(const QStringList& w)
{
    // The number of words selects the form: three for a setting and its value, four for a
    // variable, five for a variable with a separate equals sign. Only the first three letters are
    // compared, so var and variable both work. "set var x=5" has three words and is therefore
    // taken as a setting named var, which is refused.
    if (w.size() == 4) {
        if (w[1].left(3) == "var")
            host->setVariable(w[2], w[3]);
        else
            printUsage(SetUsage);
    } else if (w.size() == 5 && w[1].left(3) == "var" && w[3] == "=") {
        // The form of other debuggers: set var <name> = <value>.
        host->setVariable(w[2], w[4]);
    } else if (w.size() == 3) {
        setSetting(w[1], w[2]);
    } else {
        printUsage(SetUsage);
    }
}

void KTCommandLine::setSetting(const QString& setting, const QString& value)
{
    // Returns the position of the value in words, or -1 after printing the usage. The position is
    // itself the number handed to the host, so the order of each list matters: false is 0 and true
    // is 1, uart is 0 and jtag is 1, and ROM, FLASH and FLASH_ROM are 0, 1 and 2.
    auto choose = [&](const QStringList& words, const QString& usage) {
        const int i = words.indexOf(value);
        if (i < 0)
            printUsage(usage);
        return i;
    };
    if (setting == "comm") {
        const int kind = choose({"uart", "jtag"}, "set comm <uart|jtag>");
        if (kind >= 0)
            host->setConnectionKind(kind);
    } else if (setting == "port" || setting == "recvport" || setting == "slave") {
        const int id = byteValue(value);
        if (id < 0) {
            printUsage("set " + setting + " <id>: the id is a decimal number from 0 to 255");
        } else if (setting == "port") {
            host->setPortId(quint8(id));
        } else if (setting == "recvport") {
            host->setRecvPortId(quint8(id));
        } else {
            // The id follows as one raw byte and not as digits: "set slave 10" sends the two
            // letters and then the byte 0a. As this byte can have any value, sendCommand is used,
            // which leaves the bytes unchanged.
            host->sendCommand(QByteArray("SS") + char(id));
        }
    } else if (setting == "rom") {
        const int on = choose({"false", "true"}, "set rom <true|false>");
        if (on >= 0)
            host->setRomStandalone(on == 1);
    } else if (setting == "sync") {
        const int on = choose({"false", "true"}, "set sync <true|false>");
        if (on >= 0)
            host->setUartSync(on == 1);
    } else if (setting == "font") {
        bool ok = false;
        const int size = value.toInt(&ok, 10);
        if (ok && size > 0 && size <= 200)
            host->setEditorFontSize(size);
        else
            printUsage("set font <font-size>");
    } else if (setting == "clk") {
        bool ok = false;
        const int mhz = value.toInt(&ok, 10);
        if (ok)
            host->setClockFrequency(mhz, QString());
        else
            printUsage("set clk <3|6|12>");
    } else if (setting == "load") {
        const int mode = choose({"ROM", "FLASH", "FLASH_ROM"}, "set load <ROM|FLASH|FLASH_ROM>");
        if (mode >= 0)
            host->setLoadMode(mode);
    } else if (setting == "brp") {
        host->setBrp(value);
    } else {
        printUsage(SetSettingUsage);
    }
}

void KTCommandLine::debugCommand(const QString& what, const QString& onOff)
{
    // Kept apart from on, so that a mistyped word gets the usage text instead of counting as off.
    const bool known = onOff == "on" || onOff == "off";
    const bool on = onOff == "on";
    if (what == "uart") {
        if (known)
            host->setUartDebug(on);
        else
            printUsage("debug tarvik <on|off>");
    } else if (what == "tarvik") {
        if (known)
            host->setDebugMessages(on);
        else
            printUsage("debug tarvik <on|off>");
    } else if (what == "mcu") {
        // The word is checked first, then the link, then the technology. Each check prints its own
        // refusal, and nothing is written unless all three pass.
        if (!known) {
            printUsage("debug mcu <on|off>");
        } else if (!refusesResetRequest("debug mcu")
                   && requireD6("debug mcu only works for D6 and later technology")) {
            // The same two bytes that resetCommand sends. Both on and off send them; only on lets
            // a "0" follow, after a pause of 10 ms that blocks the calling thread.
            host->writeData(QByteArray("\x11\x07", 2));
            if (on) {
                QThread::msleep(10);
                host->writeData("0");
            }
        }
    } else {
        printUsage("debug <uart|tarvik|mcu> <on|off>");
    }
}

// --- the Halvo adapter and JTAG

void KTCommandLine::halvoCommand(const QString& command)
{
    const bool cal = command == "cal";
    // Sends one line of three values that ends with CR: a capital U for cal or a small u for prog,
    // directly followed by the erase wait time, then the highest and the lowest UART rate.
    sendToHalvo((cal ? "U" : "u") + host->eraseWaitTime() + " " + host->halvoUartMax() + " " + host->halvoUartMin()
                    + "\r",
                command + ": " + (cal ? "calibration" : "programming") + " request (erase wait "
                    + host->eraseWaitTime() + ", UART " + host->halvoUartMax() + " to " + host->halvoUartMin()
                    + ") sent to the Halvo adapter");
}

// The adapter does not answer these: the line says what went out.
void KTCommandLine::sendToHalvo(const QString& text, const QString& said)
{
    // The state is read before the write, so the message depends on the link as it was when the
    // text was handed over. The write is made even while disconnected, because the refusal message
    // comes from it.
    const bool connected = host->mcuState() != 0;
    host->writeData(text.toLocal8Bit()); // refused with its message while disconnected
    if (connected)
        host->printOutput(said);
}

void KTCommandLine::jtagCommand(const QStringList& w)
{
    const QString& f = w[1];
    // The bytes are collected first and sent at the end, so a command with a wrong or missing word
    // returns before anything has gone out, including the leading "m".
    QList<QByteArray> writes;
    if (f == "reset" || f == "rst")
        writes = {"r"};
    else if (f == "idle")
        writes = {"i"};
    else if (f == "trace")
        writes = {"t"};
    else if (f == "dmi")
        writes = {"m"};
    else if (f == "ext")
        writes = {"e"};
    else if (f == "bypass")
        writes = {"b"};
    else if (f == "state") {
        // The value may be missing or may be the empty word that a trailing blank leaves; either
        // would send an "s" without a value.
        if (w.size() < 3 || w[2].isEmpty()) {
            printUsage("jtag state <value>");
            return;
        }
        writes = {("s" + w[2] + "\r").toLocal8Bit()};
    } else if (f == "id")
        writes = {"I"};
    else if (f == "write") {
        if (w.size() != 5) {
            printUsage("jtag write command wrong! \njtag write <jtag_reg_addr> <value> <op>");
            return;
        }
        writes = {("W" + w[2] + " " + w[3] + " " + w[4] + "\r").toLocal8Bit()};
    } else if (f == "read")
        writes = {"R"};
    else if (f == "debug") {
        if (w.size() < 3 || (w[2] != "on" && w[2] != "off")) {
            printUsage("jtag debug on|off");
            return;
        }
        // Two separate writes, the letter first and then its digit.
        writes = {"d", w[2] == "on" ? "1" : "0"};
    } else if (f == "check")
        writes = {"c"};
    else {
        printUsage("unknown jtag command");
        return;
    }
    // Goes out ahead of every jtag command: "jtag state 3" writes m and then s3 with a CR. For
    // dmi, whose own letter is m, it is therefore written twice.
    host->writeData("m");
    for (const QByteArray& bytes : writes)
        host->writeData(bytes);
}

// --- raw sends and the chip's requests

void KTCommandLine::sendxCommand(const QStringList& w)
{
    // All words are converted before anything is sent, so one wrong word stops the whole command:
    // "sendx 11 100" sends nothing, as 100 is 256 and does not fit in a byte.
    QByteArray bytes;
    for (int i = 1; i < w.size(); ++i) {
        bool ok = false;
        const uint b = w[i].toUInt(&ok, 16);
        if (!ok || b > 0xff || w[i].isEmpty()) {
            printUsage(SendxUsage);
            return;
        }
        bytes.append(char(b));
    }
    if (bytes.isEmpty()) {
        printUsage(SendxUsage);
        return;
    }
    // The reset pair would reset the Halvo adapter, as the console's reset would.
    if (bytes.contains(QByteArray("\x11\x07", 2)) && refusesResetRequest("sendx"))
        return;
    // While disconnected the write is made only for its message; no request is reported and the
    // MCU state is not changed.
    if (host->mcuState() == 0) {
        host->writeData(bytes); // refused, with its message
        return;
    }
    // The comparisons take the sequence as a whole: 11 07 on its own is reported as a reset
    // request, while 11 07 00 goes out without a message. The check for the reset pair above is
    // wider and finds it anywhere among the bytes.
    if (bytes == QByteArray(1, '\x06')) { // the debug monitor's break byte
        host->setInterruptFlag(true);
        host->printOutput("debug interrupt request send\n");
    } else if (bytes == QByteArray("\x11\x12", 2)) {
        host->printOutput("interrupt request send\n");
    } else if (bytes == QByteArray("\x11\x07", 2)) {
        host->printOutput("chip reset request send\n");
    }
    host->writeData(bytes);
    host->setMCUState(3);
}

void KTCommandLine::sendCommand(const QString& line)
{
    QString text = line;
    // Removes the command word and the blanks after it; blanks further on stay.
    text.remove(QRegularExpression("^send\\s*"));
    // The text goes out with a blank at its end, added only if it has none: "send abc" sends "abc
    // ", and "send" alone sends a single blank.
    if (!text.endsWith(' '))
        text += ' ';
    host->writeData(text.toLocal8Bit());
}

// Returns true only for a project whose technology index is 2 or higher. Otherwise it prints
// refusal, with a note if the cause is a missing project, and the caller sends nothing.
bool KTCommandLine::requireD6(const QString& refusal)
{
    const int tech = host->techIndex();
    // Tested before the comparison with 2, which -1 would also satisfy, so that a missing project
    // is named as the reason.
    if (tech < 0) {
        printUsage(refusal + ": no project loaded");
        return false;
    }
    if (tech < 2) {
        printUsage(refusal);
        return false;
    }
    return true;
}

// An empty answer from the host means that the request may go out. Other text is printed as it is,
// and true tells the caller to stop without a message of its own.
bool KTCommandLine::refusesResetRequest(const QString& action)
{
    const QString refusal = host->resetRequestRefusal(action);
    if (!refusal.isEmpty())
        host->printError(refusal);
    return !refusal.isEmpty();
}

void KTCommandLine::resetCommand()
{
    // Refused, nothing changes: the debug actions stay as they are.
    if (refusesResetRequest("reset"))
        return;
    if (requireD6("reset only works for D6 and later technology")) {
        host->writeData(QByteArray("\x11\x07", 2));
        host->printOutput("chip reset request send\n");
    }
    // Reached also when requireD6 has refused: without a suitable technology no reset is sent, but
    // the debug actions still end. Only a refusal by the link returns earlier.
    host->endDebugActions();
}

void KTCommandLine::interruptCommand()
{
    // The link is not asked as it is for a reset, since the bytes sent here are 11 12 and not the
    // reset pair 11 07.
    if (requireD6("interrupt only works for D6 and later technology")) {
        host->writeData(QByteArray("\x11\x12", 2));
        host->printOutput("interrupt request send\n");
    }
}

// --- host-side services

void KTCommandLine::saveCommand(const QStringList& w)
{
    const int n = w.size();
    // "save uart start " with a trailing blank has four words, the last one empty, and gets the
    // usage text instead of opening a log without a name.
    if (n == 4 && w[1] == "uart" && w[2] == "start" && !w[3].isEmpty())
        host->openLogFile(w[3]);
    else if (n == 3 && w[1] == "uart" && w[2] == "stop")
        host->closeLogFile();
    else
        printUsage("save uart <start <filename> | stop>");
}
