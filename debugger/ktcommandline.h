#ifndef KTCOMMANDLINE_H
#define KTCOMMANDLINE_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "memorymap.h"

class ConsoleHost;
class Tarvik;

// The interpreter of the command line: splits a line into words, picks the
// command by its first word and performs it through the main window's
// operations. It keeps nothing between lines.
class KTCommandLine
{
public:
    explicit KTCommandLine(Tarvik* tarvik);
    explicit KTCommandLine(ConsoleHost* host);  // not owned
    ~KTCommandLine();
    KTCommandLine(const KTCommandLine&) = delete;
    KTCommandLine& operator=(const KTCommandLine&) = delete;

    // Runs one line of the command line.
    void runCommand(QString line);
    // Prints a usage or error text in red, followed by an empty line.
    void printUsage(const QString& text);
    // The help lines of one command, or of all with an empty name.
    void printHelp(const QString& name);

    // The command operations.
    void disableCommand(const QString& id);
    void enableCommand(const QString& id);
    void deleteCommand(const QString& id);
    void breakCommand(const QString& where);
    void infoBreakpointsCommand();
    void printCommand(const QString& format, const QString& name);
    void loadFileCommand(const QString& address, const QString& file);
    void loadTechCommand(const QString& name);
    void writeCommand(const QString& address, const QString& value);
    void writeFlashCommand(const QString& address, const QString& value);
    void writeMemoryCommand(const QString& address, const QString& value);
    void readWordCommand(const QString& address);
    void readWordsCommand(const QString& address, const QString& count);
    void jumpCommand(const QString& address);

    // The help table: key and lines, in printing order.
    struct HelpEntry
    {
        const char* key;
        QStringList lines;
    };
    static const QVector<HelpEntry>& helpEntries();

private:
    void setCommand(const QStringList& words);
    void setSetting(const QString& setting, const QString& value);
    void jtagCommand(const QStringList& words);
    void debugCommand(const QString& what, const QString& onOff);
    void sendxCommand(const QStringList& words);
    void sendCommand(const QString& line);
    void resetCommand();
    void interruptCommand();
    void saveCommand(const QStringList& words);
    void testCommand(const QStringList& words);
    // cal or prog.
    void halvoCommand(const QString& command);
    void sendToHalvo(const QString& text, const QString& said);
    // A peripheral register's name, upper-cased, becomes its address.
    QString resolveRegister(QString address);
    // count words from address lie in one region of the technology's memory
    // map (or are one register) and the count is bounded; false, said, when not.
    bool readableRange(const QString& address, quint32 count);
    // The technology's register block; false when it lists no register.
    bool registerBlock(quint32& low, quint32& high);
    // The technology's memory as the host has it now.
    MemoryMap memoryMap();
    bool inRegisterBlock(quint32 address);
    // False, after saying why, for a memory word address that is not a multiple of 4.
    bool wordAddressAllowed(const char* command, quint32 address);
    bool pastRegisters(const char* command, quint32 address);
    QStringList readRegisters(quint32 address, quint32 count);
    // True with an open project of D6 or later; else prints what is missing.
    bool requireD6(const QString& refusal);
    // Says why the reset request of action may not go out (through the
    // Halvo adapter) and gives true; false when it may.
    bool refusesResetRequest(const QString& action);

    ConsoleHost* host;
    ConsoleHost* ownHost = nullptr;
};

#endif // KTCOMMANDLINE_H
