// The simulated MCU as a program of its own: it opens a pseudo-terminal,
// prints the path to type as the IDE's custom serial port, and runs until it
// is stopped. The breakpoint registers are the ones the technology's file
// in the installation names (TARVIK_INSTALL, else this build's installation
// folder). Without an image the boot ROM's monitor answers, so the IDE can
// load a program and start it; with --run the image runs at once. Enter on
// standard input is the MCU's reset button: the boot ROM starts the program
// loaded into flash. With --link halvo the Halvo adapter stands between the
// IDE and the MCU (Connect with "Use Debug Interface" finds it), with
// --link jtag the JTAG probe (a project with COM = JTAG): its flash writer
// after a reset request, the MCU's monitor after Run.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <unistd.h>

#include "mcupeer.h"
#include "persona_halvo.h"
#include "persona_probe.h"
#include "simmcu.h"

namespace {
int usage(const QString& why)
{
    QTextStream(stderr) << why << "\n"
                        << "usage: mcusim [--tech T4|T5|D6|Y5|Y6|Y7] [--rom 2|3|4] [--run image.elf]\n"
                        << "              [--link uart|halvo|jtag] [--halvo-rate RATE]\n"
                        << "(the ROM generation defaults to 2.0 on T4 to Y5, 3.0 on Y6 and Y7; the link to\n"
                        << "the MCU's own UART; the Halvo adapter listens at 9600 until Connect sets its rate)\n";
    return 2;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int tech = 0, rom = 0, halvoRate = 9600;
    QString image;
    QString link = "uart";
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        if (args.isEmpty())
            return usage("missing value after " + opt);
        const QString value = args.takeFirst();
        if (opt == "--tech") {
            tech = SimTechnology::names().indexOf(value.toUpper());
            if (tech < 0)
                return usage("unknown technology " + value);
        } else if (opt == "--rom") {
            rom = value.toInt();
            if (rom < 2 || rom > 4)
                return usage("the ROM generation is 2, 3 or 4");
        } else if (opt == "--run") {
            image = value;
        } else if (opt == "--link") {
            link = value.toLower();
            if (link != "uart" && link != "halvo" && link != "jtag")
                return usage("the link is uart, halvo or jtag");
        } else if (opt == "--halvo-rate") {
            bool ok = false;
            halvoRate = value.toInt(&ok);
            if (!ok || halvoRate < 1200 || halvoRate > 1500000)
                return usage("the adapter's rate is a baud rate from 1200 to 1500000");
        } else {
            return usage("unknown option " + opt);
        }
    }

    if (rom == 0)
        rom = SimMcuPersona::romGenerationOf(tech);
    McuPeer peer;
    if (!peer.isValid())
        return usage("no pseudo-terminal could be opened");
    SimMcuPersona mcu(tech, rom);
    if (!mcu.mcu.technologyError().isEmpty())
        return usage(mcu.mcu.technologyError());
    // What stands on the line: the MCU itself, or the adapter or probe in front of it.
    HalvoPersona halvo(halvoRate);
    ProbePersona probe(mcu);
    if (link == "halvo") {
        peer.setPersona(&halvo);
        halvo.setTarget(&mcu);
    } else if (link == "jtag") {
        peer.setPersona(&probe);
    } else {
        peer.setPersona(&mcu);
    }
    // The program is another process, and changes the line's rate between
    // its writes while the simulated MCU keeps this one busy: each piece is
    // heard at the rate it was written at.
    peer.setReadingThread(true);
    if (!image.isEmpty()) {
        QString error;
        if (!mcu.runImage(image, &error))
            return usage(image + ": " + error);
    }
    QTextStream(stdout) << "Simulated MCU (" << SimTechnology::names().at(tech) << ", ROM " << rom
                        << ".0, breakpoint registers " << QString::number(mcu.mcu.breakpointRegister(0), 16) << " "
                        << QString::number(mcu.mcu.breakpointRegister(1), 16) << ") on " << peer.slavePath()
                        << (link == "halvo" ? QString(" behind the Halvo adapter (at %1 baud)").arg(halvoRate)
                            : link == "jtag" ? QString(" behind the JTAG probe")
                                             : QString())
                        << Qt::endl
                        << "Enter: reset button" << Qt::endl;
    QSocketNotifier button(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&button, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            button.setEnabled(false); // standard input closed: no button
            return;
        }
        mcu.pressReset();
        QTextStream(stdout) << (mcu.isRunning() ? "reset: running the flash program" : "reset: boot ROM")
                            << Qt::endl;
    });
    signal(SIGINT, [](int) { QCoreApplication::quit(); });
    signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
