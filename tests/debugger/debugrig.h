#ifndef DEBUGRIG_H
#define DEBUGRIG_H

// A main window connected through the pseudo-terminal to the simulated MCU's
// debug monitor, with a project open, for the debugger's tests.

#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QTextBrowser>

#include "fakequeries.h"
#include "monitorrig.h"
#include "kteditor.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "persona_debug.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"
#include "tarvikform.h"

struct DebugRig : MonitorRig
{
    QTemporaryDir dir;
    DebugMonitorPersona mcu;

    explicit DebugRig(int tech = 0, bool jtag = false) : mcu(tech)
    {
        peer.setPersona(&mcu);
        chooseLine(jtag ? 1500000 : 115200, jtag);
        w->setConnectionKind(jtag ? 1 : 0);
        w->on_actionConnect_triggered();
        peer.waitForSent();
        McuPeer::spin(20);
        mcu.lines.clear();
        peer.clearReceived();
    }

    // A copy of a project folder opened in the window, the technology set.
    void openProject(const QString& folder, const QString& file, int tech)
    {
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
            QFile::copy(f.filePath(), dir.filePath(f.fileName()));
        if (w->connectionKind == 1) {
            // The project names the connection that the line has.
            QFile project(dir.filePath(file));
            project.setPermissions(project.permissions() | QFileDevice::WriteOwner);
            project.open(QIODevice::ReadWrite);
            QByteArray text = project.readAll().replace("COM = UART", "COM = JTAG");
            project.resize(0);
            project.write(text);
        }
        w->openProject(dir.filePath(file));
        if (w->project && w->project->getTechIndex() != tech) {
            static const char* const names[] = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};
            w->project->setTech(names[tech]);
            w->project->techIndex = tech;
            w->setBreakpointRegisters(tech == 1 ? "1f800c01" : "1f800c04", tech == 1 ? "1f800c02" : "1f800c05");
        }
    }

    // The MCU halted in its debug monitor, as its greeting leaves it.
    void halted()
    {
        w->setMCUState(3);
        w->debugMonitorActive = true;
    }

    void clearOutput() { w->ui->textBrowser->clear(); }

    // Everything the program sent since the last call, as text.
    QByteArray sent()
    {
        peer.waitForSent();
        McuPeer::spin(20);
        return peer.takeReceived();
    }

    // Runs the event loop until the MCU has halted count more times and the
    // program has handled it (the halted action set), or the bound expires.
    bool waitForHalt(int count = 1, int ms = McuPeer::ArrivalBoundMs)
    {
        const int target = mcu.halts.size() + count;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (mcu.halts.size() >= target && w->busy.debugOps == 0 && w->ui->actionStep_Over->isEnabled())
                return true;
        }
        return false;
    }

    // The debug actions in the order Start, Interrupt, Disable, Continue,
    // Step Over, Step Out, Step In, as a string of 0 and 1.
    QString actions() const
    {
        QString s;
        for (QAction* a : {w->ui->actionStart_Debugging, w->ui->actionInterrupt, w->ui->actionStop_Debugging,
                           w->ui->actionContinue, w->ui->actionStep_Over, w->ui->actionStep_Out,
                           w->ui->actionStep_In})
            s += a->isEnabled() ? '1' : '0';
        return s;
    }
};

// The action sets as DebugRig::actions shows them.
const QString HaltedSet = "0011111";
const QString ReadySet = "1000000";
// Running under the debugger: only Interrupt.
const QString RunningSet = "0100000";
const QString EndedSet = "0000000";
const QString StartedSet = "0010000";

#endif // DEBUGRIG_H
