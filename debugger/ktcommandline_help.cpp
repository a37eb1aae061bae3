// The help texts of the command line.
#include "ktcommandline.h"

#include "consolehost.h"

// Answers help requests from a fixed table that pairs a command word with the lines to print for
// it. The table is built once, on the first request, and handed out by reference, and the printing
// method walks it from top to bottom, so the order of the entries is the order on screen. One loop
// serves both the full listing and the help of a single command, and the lines go out through the
// host. Nothing here ties the table to the commands that really run, so a change to a command's
// syntax has to be made in its text as well.
const QVector<KTCommandLine::HelpEntry>& KTCommandLine::helpEntries()
{
    // A comma between literals starts a new printed line, while literals that merely follow each
    // other are joined by the compiler into one. So "load" prints two lines, but the long "p" text
    // prints as one; a dropped comma would silently merge two lines.
    static const QVector<HelpEntry> entries = {
        {"dis", {"  dis --> disable breakpoint, dis <breakpoint>"}},
        {"en", {"  en --> enable breakpoint, en <breakpoint>"}},
        {"b", {"  b --> set breakpoint, b <breakpoint>"}},
        {"del", {"  del --> delete breakpoint, del <breakpoint>"}},
        {"info", {"  info --> report information about breakpoint or port id, info <b|port>"}},
        {"p",
         {"  p --> print variable value, p <variable-name|format variable-name>, format can be <x|b|d>, x is hex, b "
          "is binary and d is decimal"}},
        {"load",
         {"  load or l --> load file to mcu, load file <address> <filename>",
          "  load or l --> load file to mcu, load tech <T4|T5|D6|Y5|Y6|Y7>"}},
        {"write", {"  write or w--> write a value to an address, write <address> <value>"}},
        {"read", {"  read or r --> read one or <count> number of value from an address, read <address> [<count>]"}},
        {"jump", {"  jump or j --> start the program at an address, jump <address>"}},
        {"mon", {"  mon --> add or delete an data monitor, mon <add|del> <variable name|address>"}},
        {"sync",
         {"  sync --> require write acknowledge from mcu, sync write",
          "  sync link --> send the technology's UART limits to the Halvo adapter, sync link"}},
        {"cal", {"  cal --> ask the Halvo adapter to calibrate with the technology's erase wait and UART limits, cal"}},
        {"prog",
         {"  prog --> ask the Halvo adapter to program with the technology's erase wait and UART limits, prog"}},
        {"async", {"  async --> do not require write acknowledge from mcu, async write"}},
        {"set",
         {"  set --> set parameters for tarvik:",
          "      --> comm: tell tarvik whether the mcu is reached over its uart or over a jtag connection, set comm "
          "<uart|jtag>",
          "      --> port: set tarvik port id, used by master slave architecture, tarvik will have the port id "
          "(between 10 and 255) as set, set port <id>",
          "      --> recvport: set tarvik receive port id, used by master slave architecture, tarvik will only "
          "receive the message send from mcu with the receive port id (between 10 and 255), set recvport <id>",
          "      --> slave: set mcu port id, used by master slave architecture, tarvik will set the port id (between "
          "10 and 255) for the mcu it is connected to, set slave <id>",
          "      --> rom: tell tarvik mcu is running in rom space or not, if it is running in rom space, tarvik will "
          "communicate with mcu as in the standalone architecture, only used to switch master-slave architecture "
          "temporarily back to standalone architecture, set rom <true|false>",
          "      --> clk: set MCU main clock freq, set clk <3|6|12>",
          "      --> sync: tell tarvik if uart sync is used or not, if uart sync is used, sync button has to be used "
          "to start the sync process, set sync <true|false>",
          "      --> font: set the editor font size, set font <font-size>",
          "      --> var: set variable value, set var <name> <value>"}},
        {"send", {"  send --> send a string to mcu, send <string>"}},
        {"save", {"  save --> save uart output to file, save uart <start <filename> | stop>"}},
        {"clear",
         {"  clear --> clear application output, serial port window or search window, clear < |sport|search>"}},
        {"debug", {"  debug --> debug tarvik or not, debug tarvik <true|false>"}},
        {"plot", {"  plot --> plot selected graphs together, plot selected <name>"}},
        {"reset", {"  reset --> reset the chip through uart command, only works for d6x and later"}},
        {"interrupt", {"  interrupt --> interrupt the chip through uart command, only works for d6x and later"}},
        {"help", {"  help --> print help commands, help commands|command <name>"}},
    };
    // The reference stays valid after the return because the table is static, and the keys may be
    // plain pointers because they point at string literals.
    return entries;
}

// An empty name matches every entry and gets a heading; any other name must equal a key exactly,
// including case, and prints without the heading.
void KTCommandLine::printHelp(const QString& name)
{
    // The short forms share the entry of their long form.
    static const QHash<QString, QString> aliases = {{"l", "load"}, {"w", "write"}, {"r", "read"}, {"j", "jump"}};
    // A name that is not a short form falls back to itself: "l" becomes "load" and prints both
    // load lines, while "dis" stays "dis". A new short form needs a pair above, and its target
    // must be a key of the table or the lookup ends in the error below.
    const QString key = aliases.value(name, name);
    if (name.isEmpty())
        host->printOutput("Commands:");
    // Stays false only when a non-empty name matched no key, since an empty name matches from the
    // first entry on.
    bool found = false;
    for (const HelpEntry& entry : helpEntries()) {
        if (name.isEmpty() || key == entry.key) {
            for (const QString& line : entry.lines)
                host->printOutput(line);
            found = true;
        }
    }
    // The message quotes the name as it was passed in, so an unknown "foo" gives "no help for foo,
    // help commands lists the commands".
    if (!found)
        printUsage("no help for " + name + ", help commands lists the commands");
}
