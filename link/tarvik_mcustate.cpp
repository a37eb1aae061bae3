// The MCU state, its label and menu, and the readiness checks.
#include "tarvik.h"

#include "ktclicklabel.h"
#include "ktproject.h"
#include "console.h"
#include "ktdebugmon.h"
#include "ktwaveform.h"
#include "settingsdialog.h"
#include "tablewindow.h"
#include "ktlinkhost.h"
#include "linkoperation.h"
#include "mcurule.h"
#include "processthread.h"
#include "prompts.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QThread>

void Tarvik::setMCUState(int state)
{
    // An exchange ended by Disconnect or a lost port leaves no state behind it.
    if (state != 0 && !busy.endedBy.isEmpty() && !isPortOpen())
        state = 0;
    mcuState = state;
    mcuDoing = int(McuRule::enteredState(this, state));
    if (state == 0)
        LinkOperation::record(this, LinkFault::Disconnected);  // ends a running operation
    McuRule::showState(this);
    if (state == 1 && notReadyBox) {
        // The box may be inside its own modal run: close it, free it later.
        notReadyBox->close();
        notReadyBox->deleteLater();
        notReadyBox = nullptr;
    }
    updateControls();
}

void Tarvik::updateControls()
{
    if (!controlsReady)
        return;
    const bool port = isPortOpen();
    const McuRule::Doing doing = McuRule::doing(this);
    const bool link = doing != McuRule::Doing::Gone;
    // An exchange with the MCU, its waits, a load: what talks to the MCU or
    // replaces the project waits for its end.
    const bool onMcu = busy.onMcu() || busy.waits > 0;
    const bool free = link && !onMcu;
    // A build pressed during the project read waits for it beside the window.
    const bool building = project && (project->buildRunning || project->buildQueue->isBusy());
    // The debug monitor answers, or the program runs under the debugger; a
    // greeting, Run, a load or Disable Debugging ends both.
    debugSupportOn = doing == McuRule::Doing::Debugger || doing == McuRule::Doing::Halted
                     || (doing == McuRule::Doing::RunsDebug && debugging);
    ui->actionDebugger->setChecked(debugSupportOn);
    ui->actionDebugger->setEnabled(free);
    ui->menuDebug->setEnabled(debugSupportOn);
    const bool halted = doing == McuRule::Doing::Halted;
    const bool running = debugging && debugPhase == DebugRunning;
    ui->actionStart_Debugging->setEnabled(debugSupportOn && !debugging && free);
    // Interrupt and Disconnect end an exchange that waits.
    ui->actionInterrupt->setEnabled(link && running);
    for (QAction* a : {ui->actionStop_Debugging, ui->actionContinue, ui->actionStep_Over, ui->actionStep_In,
                       ui->actionStep_Out, ui->actionReset_Debugging})
        a->setEnabled(halted && free);
    // With the program running under the debugger its monitor takes no writes.
    for (QAction* a : {ui->actionSkip_All_Breakpoints, ui->actionRemove_All_Breakpoints})
        a->setEnabled(debugSupportOn && !onMcu && !(debugging && !halted));
    for (QAction* a : {ui->actionBuild, ui->actionBuild_Debug, ui->actionBuild_Library, ui->actionClean,
                       ui->actionClean_Library})
        a->setEnabled(!onMcu && !building);
    for (QAction* a : {ui->actionCore_Registors_View, ui->actionPeripheral_Registors_View})
        a->setEnabled(!onMcu);
    ui->actionDisconnect->setEnabled(true);
    ui->actionConnect->setEnabled(!onMcu && !port);
    // The serial pane's buttons: Disconnect while a port is open, Sync after
    // "set sync true" on an open port; Configure, whose Apply a load's
    // reconnection would read, between exchanges.
    ui->sportconbtn->setEnabled(!onMcu && !port);
    ui->sportdisconbtn->setEnabled(port);
    ui->sportsyncbtn->setEnabled(port && uartSync && !onMcu);
    ui->actionSync->setEnabled(!onMcu);
    ui->sportconfbtn->setEnabled(!onMcu);
    waveformWindow->ui->sportconfbtn->setEnabled(!onMcu);
    settingsDialog->ui->applyButton->setEnabled(!onMcu);
    ui->actionSerial_Port_Configure->setEnabled(!onMcu);
    probeWindow->setLinkFree(!onMcu);
    ui->actionRun->setEnabled(free);
    ui->actionUpload->setEnabled(port && !onMcu);
    // What replaces the project waits too: its queries are in use, or a
    // command waits for its read.
    const bool awaited = project && project->isAwaitingRead();
    for (QAction* a : {ui->actionNew_Project, ui->actionOpen_Project, exampleMenu->menuAction()})
        a->setEnabled(!onMcu && !awaited);
    ui->actionCross_Compiler_Configure->setEnabled(!onMcu);
    ui->lineEdit->setEnabled(!onMcu);
    sportWindow->setInputEnabled(!onMcu);
    ui->mcuStateLabel->setEnabled(!onMcu);
    // A running program answers no read: the views wait for its halt; with
    // no link or a silent MCU nothing answers at all.
    const bool answers = doing != McuRule::Doing::Runs && doing != McuRule::Doing::RunsDebug
                         && doing != McuRule::Doing::Gone && doing != McuRule::Doing::Silent;
    for (tableWindow* t : {ui->vartable, ui->coretable, ui->peritable, ui->sramtable, ui->flashtable})
        t->setRefreshEnabled(!onMcu && answers);
    waveformWindow->setStartEnabled(!onMcu);
}

bool Tarvik::exchangeBusy(const QString& action)
{
    if (!busy.onMcu())
        return false;
    printOutput(action + ": waits for the MCU's answer to " + (busy.exchange.isEmpty() ? "a command" : busy.exchange)
                + "; try again when it has answered");
    return true;
}

bool Tarvik::projectInUse(const QString& action)
{
    if (exchangeBusy(action))
        return true;
    if (!project || !project->isAwaitingRead())
        return false;
    printOutput(action + ": waits for the compiler's read of the project's sources; try again when it has ended");
    return true;
}

bool Tarvik::exchangeEnded() const
{
    return !busy.endedBy.isEmpty() || LinkOperation::halted(const_cast<Tarvik*>(this));
}

static const QString LostPort = QStringLiteral("the lost port");

// How an exchange or a step ended: by the user, or with the serial port.
static QString endedText(const QString& by)
{
    return by == LostPort ? QString(": the serial port was lost") : ": ended by " + by;
}

void Tarvik::endExchange(const QString& by)
{
    if (!busy.endedBy.isEmpty())
        return;
    if (busy.waits == 0 && busy.exchange.isEmpty() && !busy.onMcu()) {
        // A step whose program runs to its next halt ends too; nothing waits on it.
        const QString step = stepUnderWay();
        if (!step.isEmpty()) {
            // Ended before the line is printed: a halt report that comes
            // meanwhile finds no session to go on with.
            setDebugEndedActions();
            printOutput(step + endedText(by));
        }
        return;
    }
    busy.markEnded(by);
    // A load's own final line names the lost port.
    const bool loadSays = linkRun && by == LostPort;
    LinkOperation::record(this, LinkFault::Ended);  // its final line is this one
    if (loadSays)
        return;
    const QString line = (busy.exchange.isEmpty() ? QString("The exchange with the MCU") : busy.exchange) + endedText(by);
    // A console command's failure reads as the console's other failures do.
    if (by == LostPort && busy.exchange.startsWith("the command "))
        printError(line);
    else
        printOutput(line);
}

// Interrupt, asked while the window waited on the MCU: once nothing waits,
// the program left running gets the break byte; a program that halted
// meanwhile needs none.
static void sendHeldInterrupt(Tarvik* w)
{
    if (!w->busy.takeHeldInterrupt())
        return;
    if (w->debugging && w->debugPhase == Tarvik::DebugRunning && w->mcuState == 2 && w->isPortOpen())
        w->on_actionInterrupt_triggered();
}

McuExchange::McuExchange(Tarvik* window, const QString& name) : w(window), kept(window->busy.exchange)
{
    if (kept.isEmpty()) {
        w->busy.exchangeName = name;
        w->busy.endedByName.clear();
    }
}

McuExchange::~McuExchange()
{
    w->busy.exchangeName = kept;
    if (!kept.isEmpty())
        return;
    w->busy.endedByName.clear();
    sendHeldInterrupt(w);
}

McuLoad::McuLoad(Tarvik* window) : w(window), exchange(window, "Upload")
{
    w->busy.loading = true;
    w->updateControls();
}

McuLoad::~McuLoad()
{
    w->busy.loading = false;
    w->updateControls();
}

namespace {

// While the window waits on the MCU, no user input reaches it: only
// Interrupt, Disconnect, the window's close and a box the wait itself shows.
class InputGate : public QObject
{
public:
    explicit InputGate(Tarvik* window) : w(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut:
            return !allowed(qobject_cast<QAction*>(watched));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
            break;
        default:
            return false;
        }
        QWidget* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;  // the window system's side; the widget it reaches decides
        // The main window is modal itself (its form says so): only a box
        // shown over it passes.
        if (QWidget* modal = QApplication::activeModalWidget())
            if (!qobject_cast<Tarvik*>(modal) && widget->window() == modal)
                return false;
        if (auto* button = qobject_cast<QToolButton*>(widget))
            return !allowed(button->defaultAction());
        if (widget == w->ui->sportdisconbtn)
            return false;  // the serial pane's Disconnect
        if (qobject_cast<QMenuBar*>(widget))
            return false;
        if (auto* menu = qobject_cast<QMenu*>(widget))
            return !menuEventAllowed(menu, event);
        return true;
    }

private:
    bool allowed(QAction* action) const
    {
        return action && (action == w->ui->actionInterrupt || action == w->ui->actionDisconnect);
    }

    bool menuEventAllowed(QMenu* menu, QEvent* event) const
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            return true;
        case QEvent::MouseButtonRelease: {
            QAction* at = menu->actionAt(static_cast<QMouseEvent*>(event)->pos());
            return !at || at->menu() || allowed(at);
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right
                || key == Qt::Key_Escape)
                return true;
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
                return allowed(menu->activeAction());
            return false;
        }
        default:
            return false;
        }
    }

    Tarvik* w;
};

} // namespace

McuWait::McuWait(Tarvik* window) : w(window)
{
    if (w->busy.waitCount++ == 0) {
        gate = new InputGate(w);
        qApp->installEventFilter(gate);
        w->updateControls();
    }
}

McuWait::~McuWait()
{
    if (gate) {
        qApp->removeEventFilter(gate);
        delete gate;
    }
    if (--w->busy.waitCount == 0) {
        if (w->busy.exchange.isEmpty() && !w->busy.onMcu())
            w->busy.endedByName.clear();
        w->updateControls();
        sendHeldInterrupt(w);
        // What waited for the exchange's end (the build queue, the project
        // read, the terminal) goes on.
        emit w->mcuWaitsEnded();
    }
}

bool Tarvik::requireROMState()
{
    if (LinkOperation::halted(this))
        return false;  // the operation has ended: no box
    if (mcuState == 1)
        return true;
    // Nothing heard since Connect: the port or its rate, said with the box.
    const QString unheard = McuRule::unheardText(this);
    if (!unheard.isEmpty())
        printError((busy.exchange.isEmpty() ? QString() : busy.exchange + ": ") + unheard);
    if (!notReadyBox) {
        notReadyBox = new QMessageBox(QMessageBox::NoIcon, "MCU not ready",
                                      "Please make sure MCU is connected to PC, switch MCU to ROM space, make sure "
                                      "the correct serial port is selected for the tarvik, and push reset, then set "
                                      "the tarvik to MCU ROM state",
                                      QMessageBox::Ok);
    }
    // Link traffic goes on while the box is up and may close it (state 1);
    // the box is not touched after its run.
    Prompts::run(notReadyBox);
    return false;
}

bool Tarvik::requireDebugState()
{
    if (LinkOperation::halted(this))
        return false;
    // The kept state decides. On Y5 to Y7 the monitor takes commands once
    // something past the boot ROM answers, but not a program that runs
    // without the debugger: its monitor answers nothing.
    using McuRule::Doing;
    const Doing now = Doing(mcuDoing);
    if (linkTechIndex(this) > 2) {
        // A program that runs is said in one line (the rule's own), not passed over in silence.
        if (now == Doing::Runs && McuRule::doing(this) == Doing::Runs) {
            const QString action = busy.exchange.isEmpty() ? QString("The MCU command") : busy.exchange;
            printError(McuRule::refusal(this, McuRule::Ask::Write, action));
        }
        return now != Doing::Gone && now != Doing::Rom && now != Doing::Restarted && now != Doing::Runs;
    }
    if (now == Doing::Debugger)
        return true;
    Prompts::information(this, "MCU not ready", "Please switch MCU to User debug program", QMessageBox::Ok);
    return false;
}

bool Tarvik::requireUserSpaceState()
{
    if (LinkOperation::halted(this))
        return false;
    if (mcuState == 2)
        return true;
    Prompts::information(this, "MCU not ready", "Please switch MCU to run User Space program", QMessageBox::Ok);
    return false;
}

bool Tarvik::requireWritableState()
{
    if (LinkOperation::halted(this))
        return false;
    if (mcuState == 1 && (romVersion >= 2 || connectionKind == 1))
        return true;
    // An MCU not heard since Connect (a debug monitor halted before a
    // reconnection answers too) is asked: its answer, or the wait's line
    // with the port and the rate to check, tells.
    if (mcuState == 4 && McuRule::doing(this) == McuRule::Doing::Unheard)
        return true;
    // The flash writer, which runs from flash, takes the commands (not a
    // program that Run started after a load into flash).
    if (mcuState == 2 && McuRule::Doing(mcuDoing) == McuRule::Doing::Writer)
        return true;
    return requireDebugState();
}

void Tarvik::probeROMPrompt()
{
    McuWait waiting(this);
    writeData(QByteArray("\r"), false);
    QCoreApplication::processEvents();
    QThread::sleep(1);
    // The answer comes as a read and then as queued UART text: let both run.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    const QByteArray tail = getSPortBuf().right(3);
    romVersion = tail.endsWith("> ") ? 1 : 2;
}

void Tarvik::selMCUState(QPoint pt)
{
    const QPoint global = ui->mcuStateLabel->mapToGlobal(pt);
    QMenu menu;
    QAction* rom = menu.addAction("Run in ROM");
    QAction* debug = menu.addAction("Run in Debug");
    // Without an open port there is no MCU to say anything about; during an
    // exchange the state is the exchange's.
    rom->setEnabled(isPortOpen() && !busy.onMcu());
    debug->setEnabled(isPortOpen() && !busy.onMcu());
    if (exchangeBusy("The MCU state"))
        return;
    QAction* chosen = menu.exec(global);
    if (busy.onMcu() || exchangeBusy("The MCU state"))
        return;
    if (chosen == rom)
        setMCUState(1);
    else if (chosen == debug)
        setMCUState(3);
}
