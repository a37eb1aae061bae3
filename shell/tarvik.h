#ifndef TARVIK_H
#define TARVIK_H

// The main window and hub of the program. Its methods live with the subsystem
// that owns them (shell/, link/, project/, debugger/ ...); each group below
// names the folder of its definitions.

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVector>

#include "breakpointrecord.h"
#include "helpmenu.h"
#include "ktabout.h"
#include "ktstringtree.h"
#include "tarvikform.h"
#include "variablerecord.h"

class QApplication;
class QMenu;
class QMessageBox;
class QSignalMapper;
class QTreeWidgetItem;

class Console;
class KTCommandLine;
class KTDebugMon;
class KTDesign;
class KTEditor;
class KTProject;
class KTSerialPort;
class KTWaveform;
class SettingsDialog;
class bootloaderDialog;
class projDialog;
class xcompilerDialog;

class Tarvik : public QMainWindow
{
    Q_OBJECT

public:
    // --- shell: construction (shell/tarvik.cpp)
    explicit Tarvik(QApplication* app, QWidget* parent = nullptr);
    ~Tarvik() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- shell: action slots and pane clearing (shell/tarvik_actions.cpp)
    void clearOutputWindow();
    void clearSportWindow();
    void clearSearchWindow();

    // --- link share: MCU state (shell/tarvik_state.cpp)
    void setMCUState(int state);
    int getMCUState() const { return mcuState; }

    // --- link share (link/): write path, readiness checks, greetings, connect,
    //     baud tests, monitor and boot-ROM primitives, clock, loaders

    // --- project share (project/): projects, examples, technology file
    void buildExampleMenu();  // shell/tarvik_examples.cpp

    // --- editor tabs, find and symbols (shell/)

    // --- accessors (shell/)

    // --- printers (shell/)

    // --- debugger share (debugger/)

signals:
    void romMenuAddrReady();
    void romMenuFileReady();
    void romMenuValueReady();
    void romMenuChoiceReady();
    void romMenuClockReady();
    void romModeSet();

public slots:
    // --- shell: action slots (shell/tarvik_actions.cpp)
    void on_actionClear_triggered();
    void on_actionProbe_Window_triggered();
    void on_actionWaveform_Window_triggered();
    void on_actionSerial_Port_Window_triggered();
    void on_actionOutput_Window_triggered();
    void on_actionFind_Replace_Window_triggered();
    void on_actionAboutTarvik_triggered();
    void on_actionUser_Guide_triggered();
    void on_actionSerial_Port_Configure_triggered();
    void donothing();

    // --- link share slots (link/)

    // --- project share slots (project/)

    // --- editor tab slots (shell/)

    // --- debugger share slots (debugger/)

public:
    // Members, in declaration order. They are public so that the subsystems'
    // tests can look at the window's state; the program goes through accessors.
    QApplication* app;
    Ui_Tarvik* ui;
    int romVersion;
    int loadMode;
    int connectionKind;
    int mcuState;
    KTProject* project;
    KTDesign* designWindow;
    KTDebugMon* probeWindow;
    KTWaveform* waveformWindow;
    projDialog* projectDialog;
    xcompilerDialog* compilerDialog;
    Console* sportWindow;
    bootloaderDialog* loadDialog;
    QVector<KTEditor*> editors;
    QHash<QString, KTEditor*> symbolEditors;
    KTStringTree symbolTree;
    QString technology;
    int currentEditorIndex = -1;
    QVector<VariableRecord> monitoredVars;
    QVector<VariableRecord> varList;
    QVector<VariableRecord> coreRegs;
    QHash<QString, int> regAliases;
    QVector<VariableRecord> periRegs;
    QHash<QString, QString> techDefines;
    QString eraseWaitTime;
    QString halvoUartMax;
    QString halvoUartMin;
    int ramBase = 0;
    int ramSize = 0;
    int flashBase = 0;
    int flashSize = 0;
    QString appHandleAddrFlashLoad;
    QString appHandleAddrRomLoad;
    QString appHandleAddr;
    QString userInterruptAddr;
    QString appDataHandleAddr;
    QVector<BreakpointRecord> breakpoints;
    BreakpointRecord stopLocation;
    QString brk0RegAddr;
    QString brk1RegAddr;
    QString brk0;
    QString brk1;
    int specialBrkPhase;
    bool debugging;
    bool debugMonitorActive;
    bool cont2Pending;
    bool interruptFlag;
    int specialBrkRegister;
    QString specialBrkAddress;
    QVector<BreakpointRecord> frameStack;
    SettingsDialog* settingsDialog;
    KTSerialPort* serialPort;
    QThread linkThread;
    QMutex memReadMutex;
    QByteArray memReadBuf;
    QMutex sportBufMutex;
    QByteArray sportBuf;
    QString pendingLogLine;
    QString logColour;
    int romMenuWait;
    bool writeAck;
    bool sportOutput;
    bool logOutput;
    bool romStandalone;
    bool masterSlave;
    quint8 portId;
    quint8 recvPortId;
    bool uartSync;
    QString brp;
    QTimer uartTimer;
    KTCommandLine* commandLine;
    QVector<QString> commandHistory;
    int commandHistoryIndex;
    QString loadAddress;
    helpMenu userGuide;
    KTAbout aboutWindow;
    QElapsedTimer runTimer;
    bool debugMessages;
    bool uartDebug;
    bool replyTimedOut;
    QMenu* exampleMenu;
    QSignalMapper* exampleMapper;
    QVector<QAction*> exampleActions;
    helpMenu exampleGuide;
    QMessageBox* notReadyBox;
    QFile uartLogFile;
};

#endif // TARVIK_H
