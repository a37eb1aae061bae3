// The simulated MCU as a program of its own: it opens a pseudo-terminal,
// prints the path to type as the IDE's custom serial port, and runs until it
// is stopped. The breakpoint registers are the ones the technology's file
// in the installation names (TARVIK_INSTALL, else this build's installation
// folder). Without an image the boot ROM's monitor answers, so the IDE can
// load a program and start it; with --run the image runs at once. Enter on
// standard input is the MCU's reset button: the boot ROM starts the program
// loaded into flash.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <unistd.h>

#include "mcupeer.h"
#include "simmcu.h"

namespace {
int usage(const QString& why)
{
    QTextStream(stderr) << why << "\n"
                        << "usage: mcusim [--tech T4|T5|D6|Y5|Y6|Y7] [--rom 2|3|4] [--run image.elf]\n"
                        << "(the ROM generation defaults to 2.0 on T4 to Y5, 3.0 on Y6 and Y7)\n";
    return 2;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int tech = 0, rom = 0;
    QString image;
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
    peer.setPersona(&mcu);
    if (!image.isEmpty()) {
        QString error;
        if (!mcu.runImage(image, &error))
            return usage(image + ": " + error);
    }
    QTextStream(stdout) << "Simulated MCU (" << SimTechnology::names().at(tech) << ", ROM " << rom
                        << ".0, breakpoint registers " << QString::number(mcu.mcu.breakpointRegister(0), 16) << " "
                        << QString::number(mcu.mcu.breakpointRegister(1), 16) << ") on " << peer.slavePath()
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
