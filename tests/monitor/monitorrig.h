#ifndef MONITORRIG_H
#define MONITORRIG_H

// A main window linked to a simulated MCU through a pseudo-terminal, for the
// tests of the monitor, boot-ROM, connect and clock primitives.

#include <QtTest>

#include <QComboBox>
#include <QElapsedTimer>
#include <QTextBrowser>

#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"

struct MonitorRig
{
    // The bound of a reply that comes (the program's own): a busy machine
    // may take a good part of a second for one.
    static constexpr int ReplyBoundMs = 3000;
    // The bound a test sets where no reply comes at all, so that it fails fast.
    static constexpr int SilentBoundMs = 400;
    // What a bounded wait may overrun its bound by on a busy machine.
    static constexpr int BusySlackMs = 10000;

    QString previous = QDir::currentPath();
    Tarvik* w;
    McuPeer peer;
    PromptRecorder prompts;

    MonitorRig()
    {
        QDir::setCurrent(QDir(qEnvironmentVariable("TARVIK_INSTALL")).absoluteFilePath("bin"));
        w = new Tarvik(qApp);
        w->replyWaitMs = ReplyBoundMs;
        w->flashBase = 0x10000000;
        w->flashSize = 0x20000;
        w->ramBase = 0x01000000;
        w->ramSize = 0x8000;
    }
    ~MonitorRig()
    {
        if (w->linkThread.isRunning()) {
            w->linkThread.quit();
            w->linkThread.wait();
        }
        delete w->serialPort; // the window leaves it alive, as the program's end would
        w->serialPort = nullptr;  // the project's end still updates the window
        delete w->project;
        w->project = nullptr;  // the window's end must not reach it
        delete w;
        QDir::setCurrent(previous);
    }
    Tarvik* operator->() { return w; }
    QString output() const { return w->ui->textBrowser->toPlainText(); }

    // Opens the link on the peer as Connect does and puts the MCU in a state.
    bool attach(McuPersona* persona, int state = 1, int romVersion = 2, int baud = 115200)
    {
        peer.setPersona(persona);
        w->serialPort->setSettings(peer.slavePath(), baud, QSerialPort::Data8, QSerialPort::NoParity,
                                   QSerialPort::OneStop, QSerialPort::NoFlowControl);
        if (!w->serialPort->openPort())
            return false;
        QObject::connect(w->serialPort, SIGNAL(uartReadReady(QByteArray)), w, SLOT(writeUartConsole(QByteArray)),
                         Qt::QueuedConnection);
        w->setMCUState(state);
        w->romVersion = romVersion;
        return true;
    }

    // The settings dialog names the peer's line, as a user types it under "Custom".
    void chooseLine(int baud, bool jtag = false)
    {
        SettingsDialogForm* f = w->settingsDialog->ui;
        if (jtag)
            w->settingsDialog->checkCOM(0);
        f->serialPortInfoListBox->setCurrentIndex(f->serialPortInfoListBox->count() - 1);
        f->serialPortInfoListBox->setEditable(true);
        f->serialPortInfoListBox->setEditText(peer.slavePath());
        w->settingsDialog->updateSettings();
        w->settingsDialog->setBaudRate(baud);
    }

    // A project of the technology, with the MCU clock given.
    void useProject(const QString& tech, int mcuFreq = 24)
    {
        delete w->project;
        KTProject* p = new KTProject(w);
        w->project = p;
        const int romVersion = w->romVersion; // the technology may set its own
        p->setTech(tech);
        p->parseText(QString("MCU_FREQ = %1\n").arg(mcuFreq));
        // Its read ends before a test sets the record by hand.
        p->awaitRead();
        w->romVersion = romVersion;
        w->technology = tech;
    }
};

#endif // MONITORRIG_H
