#ifndef TARVIK_H
#define TARVIK_H

// The main window and hub of the program. Its methods live with the subsystem
// that owns them (shell/, link/, project/, debugger/ ...); each group below
// names the folder of its definitions.

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSharedPointer>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QSet>
#include <QVector>

#include <functional>

#include "breakpointrecord.h"
#include "helpmenu.h"
#include "ktabout.h"
#include "ktstringtree.h"
#include "stepplan.h"
#include "tarvikform.h"
#include "uploadedprogram.h"
#include "variablerecord.h"
#include "windowbusy.h"

class QApplication;
class QCloseEvent;
class QMenu;
class QMessageBox;
struct LinkRun;
class QPlainTextEdit;
class QSignalMapper;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class Console;
class DebugQueries;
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
    bool closeWindows();
    // Closes the chip designer window when there is one (shell/tarvik_actions.cpp).
    void closeDesigner();
    // The designer goes with the window it points to.
    void deleteDesigner();

    // --- link share: MCU state (link/tarvik_mcustate.cpp)
    void setMCUState(int state);
    int getMCUState() { return mcuState; }
    // Sets every control (the Debugger check, the Debug menu, Upload, Run, the command
    // line) from the MCU state, the debug phase and the wait; called at each change.
    void updateControls();
    // The window's one busy state: the exchange with the MCU and its name,
    // its waits, a load, a debugger operation (shell/windowbusy.h); with the
    // project's build and read it sets every control (updateControls).
    WindowBusy busy;
    bool controlsReady = false;  // the window is built: updateControls may run
    // True, with one line naming what waits, when `action` was asked for
    // while an exchange waits for the MCU.
    bool exchangeBusy(const QString& action);
    // The same for an action that replaces the project: also while a command
    // waits for the project's read.
    bool projectInUse(const QString& action);
    // The exchange under way was ended (Disconnect, the window's close, a
    // lost port) or its link operation failed: it sends and waits no more.
    bool exchangeEnded() const;
    // Ends the exchange under way for `by` ("Disconnect", "closing the
    // window"), saying so in one line; nothing when none runs.
    void endExchange(const QString& by);
    // The step whose program runs to its next halt ("Step Over" ...); empty when none.
    QString stepUnderWay() const;

    // --- link share (link/): write path, readiness checks, greetings, connect,
    //     baud tests, monitor and boot-ROM primitives, clock, loaders
    // write path and reply buffers (link/tarvik_linkwrite.cpp)
    void sendCommand(QString text);
    void sendCommandBytes(QByteArray bytes);  // bytes unchanged, 0x80..0xff included
    bool isPortOpen();
    QByteArray takeMemReadReply();
    QByteArray getSPortBuf();
    void clearSPortBuf();
    // readiness checks (link/tarvik_mcustate.cpp)
    bool requireROMState();
    bool requireDebugState();
    bool requireUserSpaceState();
    bool requireWritableState();
    void probeROMPrompt();

    // waits (link/tarvik_monitor.cpp). Every wait on the MCU is bounded: a
    // silent MCU, a closed port or a refused write aborts it (exit code 1).
    int replyWaitMs = 3000;  // bound of a wait for one reply
    // Runs a local loop until sender emits signal (0) or the bound expires (1).
    int waitForSignal(QObject* sender, const char* signal, int boundMs);
    // Bound of a wait that follows sending `bytes` at the port's rate.
    int boundFor(int bytes, int extraMs = 0);
    // Bound of a wait for the erase of that many flash blocks (ERASE_WAIT_TIME
    // each), and the number of blocks of the whole flash.
    int eraseBoundMs(int blocks);
    int flashBlocks();
    // Wait on the GUI thread for ms while handling events (received text included).
    void pause(int ms);
    // An address that goes to the MCU: 1 to 8 hexadecimal digits, nothing else.
    static bool isWireAddress(const QString& address);
    bool primitiveOk = true;  // the last primitive neither was refused nor lost its answer
    // monitor primitives (link/tarvik_monitor.cpp)
    bool waitMemWriteDone(int boundMs = 0);  // 0: replyWaitMs
    bool waitMemWriteDoneFor(int ms);
    bool waitMemReadReady(int boundMs = 0);
    QStringList readMemory(QString address, QString count);
    bool writeMemory(QString address, QString value);
    bool writeMemoryBlock(QString address, QVector<QString> words);
    QString writeFlashBlock(QString address, QVector<QString> words, bool halvo);
    QString writeFlashWord(QString address, QString value);
    bool eraseFlash(QString address, QString blocks, bool halvo = false);
    bool sendLowerIMode();
    bool sendUpperIMode();
    bool enterRomMode();
    bool enterDebugMode();
    void jumpTo(QString address);
    void jumpToWithAck(QString address);
    void runToMain();
    bool enableFlashWrite();
    bool disableFlashWrite();
    // boot-ROM menu primitives (link/tarvik_bootrom.cpp)
    bool romMenuWrite(QString address, QString value);
    // One menu step: set the wait, send text, wait for the prompt signal.
    bool romMenuStep(int wait, const QString& text, const char* signal);
    void writeSlaveId(QString value);
    bool waitUartRead();
    // connect (link/tarvik_connect.cpp)
    bool detectHalvoBaud(int rate);
    bool halvoConnected() const;
    // Disconnect; lostPort: the link lost its port (which it has said).
    void disconnectLink(bool lostPort);  // the open link goes through the adapter, found on Connect
    void reconnectAt(int rate);
    void setConnectionKind(int kind);
    bool checkPortKind();
    void setPortRate(int rate);  // the PC's port, both directions; stored settings unchanged
    // baud tests and search (link/tarvik_baudsearch.cpp)
    bool probeMCUBaudVersion(int rate);
    bool probeMCUBaudMarker(int rate);
    int findMCUBaudRate(int low, int high);
    // clock, load speed and calibration (link/tarvik_clock.cpp)
    int adjustClock(int targetBaud, int measuredBaud, QVector<QString> words);
    void setClockFrequency(int mhz, QString brp);
    void setLoadSpeed(int speed);
    void calibrateBaudRate(int fromRate, int toRate);
    // memory tests (link/tarvik_memtest.cpp)
    bool flashTest(QString start, int count);
    bool ramTest(QString start, int count);
    void writeTestWord(QString address, QString value);
    QString readTestWord(QString address);
    // Refused writes within this time of the last refusal show no new box.
    static constexpr int RefusalQuietMs = 2000;
    QElapsedTimer lastRefusal;

    // upload, dispatcher and loaders (link/tarvik_upload.cpp, link/tarvik_load*.cpp,
    // link/tarvik_flashwriter.cpp)
    void uploadProgram(QString mac, QString address, QString file, int speed);
    // The load dialog's OK: the image checked, the reset asked for where the
    // load type needs one, then the load.
    void loadFromDialog(const QString& mac, const QString& address, const QString& file, int speed);
    void loadCode(QString mac, QString address, QString file, int speed);
    void loadCodeToFlash(QString mac, QString address, QString file, int speed);
    bool writeMacAddress(const QString& id);  // after a load, on the road the MCU is on
    bool loadCodeFlashMode(const QByteArray& image, const QString& address, const QString& file, const QTime& clock);
    bool loadCodeHalvo(const QByteArray& image, const QString& address, const QString& file, const QTime& clock);
    bool loadCodeMonitor(const QByteArray& image, const QString& address, const QString& file, const QTime& clock);
    bool loadCodeRomMenu(const QByteArray& image, const QString& address, const QString& file, const QTime& clock);
    static QVector<QString> imageWordTexts(const QByteArray& image, int first, int end);
    static quint32 imageHeaderCount(const QByteArray& image);
    static QString hexWordSum(QVector<QString> words);
    static QString eraseBlockCount(int codeWords);
    bool halvoFound = false;   // Connect found the Halvo adapter; Disconnect clears it
    LinkRun* linkRun = nullptr;  // the link operation that runs (link/linkoperation.h)
    // Least time the boot ROM 1.0 file transfer is given, in milliseconds.
    static constexpr int TransferFloorMs = 1000;

    // --- project share (project/): projects, examples, technology file
    void buildExampleMenu();  // shell/tarvik_examples.cpp
    void readTechFile(const QString& path);
    void openProject(const QString& fileName);
    // Before another project replaces the open one: the unsaved text of the
    // Project pane and of the editors of files in folder is asked about;
    // false when the user cancels.
    bool mayReplaceProject(const QString& folder);
    // True with a project open; otherwise prints "No project loaded".
    bool requireProject();

    // --- editor tabs, find and symbols (shell/)
    void addFileToTree(QString path);  // shell/tarvik_tree.cpp
    void addTreePath(QTreeWidgetItem* parent, QStringList parts, QString fileName);
    // The full path a file tree item stands for.
    static QString treeItemPath(const QTreeWidgetItem* item);
    void openFileInEditor(QString path, bool makeCurrent);  // shell/tarvik_tabs.cpp
    // As openFileInEditor, but the file is read later: in the event loop a
    // few files at a time, or at the first use of its editor's text.
    void listFileInEditor(QString path, bool makeCurrent);
    // Reads now every listed file whose read is still to come.
    void loadListedFiles();
    KTEditor* findEditor(QString name);
    void showEditor(KTEditor* editor);
    void setCurrentEditor(int index);
    int indexOfEditor(KTEditor* editor);
    KTEditor* currentEditor();
    QStringList modifiedFiles();
    void setEditorFontSize(int size);
    void deleteAllEditors();
    void addOpenFilesToTree();
    // A file the program itself wrote: its editor shows the new text (asked
    // first when the editor holds changes).
    void fileRewritten(const QString& path);
    // A compiler folder the user allowed (true) or declined (false); the
    // answer holds while this window lives.
    void rememberToolchainAnswer(const QString& folder, bool allowed);
    // 1 allowed, 0 declined, -1 not asked yet.
    int toolchainAnswer(const QString& folder) const;
    void findInEditor(int direction);  // shell/tarvik_find.cpp
    void gotoSymbol(QString name);
    void registerSymbol(QString name, KTEditor* editor);  // shell/tarvik_symbols.cpp
    KTEditor* symbolEditor(QString name);
    void addSymbol(QString name);
    QStringList symbolCompletions(QString prefix);

    // --- accessors (shell/tarvik_accessors.cpp)
    QTabWidget* getFileTabs();
    QTreeWidget* getFileTree();
    QPlainTextEdit* getProjEditor();
    Console* getSportWindow();
    projDialog* getProjDialog();
    KTDebugMon* getProbeWindow();
    KTSerialPort* getSerialPort();
    QHash<QString, QString>* getTechDefines();
    KTProject* getProject();
    void setProject(KTProject* newProject);  // shell/tarvik_project_sync.cpp
    void setTechnology(QString name);
    void setLoadAddress(QString address);
    QVector<VariableRecord> getVarList();
    QVector<VariableRecord> getCoreRegList();
    QVector<VariableRecord> getPeriRegList();
    void getRamRange(int& base, int& size);
    void setRamRange(int base, int size);
    void getFlashRange(int& base, int& size);
    void setFlashRange(int base, int size);
    QString getTechnology();
    QString getLoadAddress();
    void setRomVersion(int version);
    int getRomVersion();
    void setLoadMode(int mode);
    int getLoadMode();
    int getConnectionKind();
    void setBreakpointRegisters(QString reg0Address, QString reg1Address);
    void setBrp(QString value);
    QString getAppHandleAddr();
    QString getAppHandleAddrRomLoad();
    QString getAppHandleAddrFlashLoad();
    QString getAppDataHandleAddr();
    QString getEraseWaitTime();
    QString getHalvoUartMax();
    QString getHalvoUartMin();
    void selectLoadSpeed(int baud);
    void setWriteAck(bool on);
    bool isWriteAck();
    void setRomStandalone(bool on);
    bool isRomStandalone();
    void setMasterSlave(bool on);
    bool isMasterSlave();
    void setUartSync(bool on);
    bool isUartSync();
    void setPortId(quint8 id);
    quint8 getPortId();
    void setRecvPortId(quint8 id);
    quint8 getRecvPortId();
    bool usePortIds();
    void setDebugMonitorActive(bool on);
    void setInterruptFlag(bool on);
    void setDebugMessages(bool on);
    void setUartDebug(bool on);
    void disableSportOutput();
    void enableSportOutput();
    void disableLogOutput();
    void enableLogOutput();
    // An upload of file ended well: the debug record of the build that wrote
    // it becomes the debugger's, and the breakpoints are placed in it; the
    // project opened again keeps it (debugger/tarvik_loadedtables.cpp).
    void programLoaded(const QString& file, const QByteArray& sent);
    void programKeptOnReopen(const struct DebugRecord* kept);
    // An upload of file that did not end: no record describes the MCU's program.
    void programNotLoaded(const QString& file);
    // The project's record in use describes the program on the MCU; false,
    // said in one line, when it does not (another project's upload, an
    // upload that did not end): no variable is read through it.
    bool requireProgramRecord();
    void placeBreakpoints();
    // The image that the last upload from this window wrote; empty while none has.
    UploadedProgram mcuProgram;
    QVector<BreakpointRecord> getBreakpoints();
    BreakpointRecord getStopLocation();

    // --- printers (shell/tarvik_print.cpp)
    void printError(QString text);
    void printOutput(QString text);
    void printInfo(QString text);
    void printElapsed(QString text, QTime start);
    void printLog(QString text, QString colour);
    QString exceptionLocation(QString address);

    // --- debugger share (debugger/)
    // breakpoints and the two hardware breakpoint registers (debugger/tarvik_breakpoints.cpp)
    int countActiveBreakpoints();
    // The addresses the two registers hold: the enabled breakpoints (never
    // more than two), in list order.
    QStringList activeBreakpointAddresses();
    // Why breakpoints and Start Debugging need a Build Debug first.
    static QString noDebugTablesText();
    // What the Debugger switched on can debug: the record of the program on the MCU.
    QString debuggerOnText();
    int findBreakpoint(QString file, int line);
    int addBreakpoint(QString file, int line);
    void enableBreakpoint(int n);
    void disableBreakpoint(int n);
    void deleteBreakpoint(int n);
    int enableBreakpointAt(QString file, int line);
    int disableBreakpointAt(QString file, int line);
    int deleteBreakpointAt(QString file, int line);
    void applyBreakpoints();
    void setHwBreakpoints(QString b0, QString b1);
    void clearBreakpoints();
    void resetDebugData();
    void showAssemblyLine(QString file, int line);
    BreakpointRecord getClosetBrkpt4Cont(QString pc, int* which, BreakpointRecord* other);
    // host-side console services (debugger/tarvik_console.cpp)
    void listSerialPorts();
    void openLogFile(QString fileName);
    void closeLogFile();
    QString readTextFile(QString fileName);
    // variable print, set and watch commands (debugger/tarvik_variables.cpp)
    void monitorVariable(QString name);
    void unmonitorVariable(QString name);
    void setVariable(QString name, QString value);
    void printVariable(QString format, QString name);
    // debugging control and action states (debugger/tarvik_debugcontrol.cpp)
    void setDebugHaltedActions();
    void setDebugReadyActions();
    void setDebugEndedActions();
    void setUserActionsEnabled(bool on);
    // What a debug session's target does: no session, running, halted and
    // shown. The controls follow it (updateControls).
    enum DebugPhase { DebugEnded, DebugRunning, DebugHalted };
    int debugPhase = DebugEnded;
    // The last halt's current-line bar; with rows, its Variables rows too.
    void clearHaltViews(bool rows);
    // Waits (bounded) for the MCU to greet the debugger after the debug start.
    bool waitForDebuggerGreeting();
    // Handles events until ready() holds, boundMs (default: the reply
    // bound) has passed or the link is gone; ready() at the end.
    bool waitForMcu(const std::function<bool()>& ready, int boundMs = -1);
    void enableDebugRegisters();
    void enableDebugRegistersJtag();
    void disableDebugRegisters();
    void releaseTarget();
    // A debugger operation got no answer from the MCU: the ended set, and one
    // line unless the link has reported a lost port already.
    void endDebuggingAfterFailure(const QString& operation);
    // run control and stepping (debugger/tarvik_runcontrol.cpp); each is true
    // when it resumed the target
    bool stepOver();
    bool stepIn();
    bool stepOut();
    bool continueRun();
    bool continueSpecial();
    bool startStep(int mode);
    bool readHaltedProgram(HaltedProgram& halt);
    bool stepHalted();
    // halted-target views (debugger/tarvik_haltviews.cpp)
    int locateBreakpoint();
    QString framePointer();
    QString stackBase();
    // The halt lies in code without source lines (no scope of its own).
    bool haltOutsideDebugCode() const;
    bool inFrame(const VariableRecord& v);  // a function's local in its frame (not a static)
    bool refreshVariables();
    int updateDebugView();
    void showHaltWithoutLine();
    // The Variables view shows an aggregate of more rows than this closed,
    // unread, until it is opened.
    static constexpr int ClosedAggregateRows = 16;
    QSet<QString> openedAggregates;
    void openAggregate(const QString& name);
    void closeLargeAggregates();
    bool refreshCoreRegs();
    bool refreshPeriRegs();
    // The debug queries of the open project, or the stand-in a test installed.
    DebugQueries* debugInfo();
    DebugQueries* debugQueries = nullptr;  // not owned; null: the open project's

protected:
    void closeEvent(QCloseEvent* event) override;  // shell/tarvik_tabs.cpp

private:
    KTEditor* createEditor(const QString& fileName);
    void openAndShow(const QString& path);
    // Reads listed files for a short while, then lets the window answer.
    void loadListedSlice();
    // The tabs and editors of a project's folder go when another folder's
    // project replaces it; an editor holding changes stays.
    void dropFolderEditors(const QString& folder);
    void dropEditors(const QVector<KTEditor*>& dropped);   // their tabs, names and objects
    // Shows the output pane on its "Application Output" tab (a build, an error).
    void showOutputPane();
    // Shows the pane of output, search and log tabs at a height that shows text.
    void openInfoPane();
    // Before a project read replaces text not yet saved (the project pane, the
    // editors of files in the folder); false when the user cancels.
    bool saveBeforeProjectRead(const QString& folder);
    // Reads the project into the window, the question asked before.
    void readProject(const QString& fileName);
    // The project file whose text in the Project pane is not applied; empty when none.
    QString unappliedProjectFile() const;
    bool closeTab(int index);
    void findFromMenu(int direction);

signals:
    // The last wait on the MCU has ended: what was held for it goes on.
    void mcuWaitsEnded();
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
    void on_actionNew_Project_triggered();
    void on_actionCreator_triggered();
    void on_actionGenerate_Code_triggered();
    void on_actionDesignWindow_triggered();
    void donothing();

    // --- link share slots (link/)
    void on_actionSync_triggered();
    void on_actionInterrupt_triggered();
    void writeData2MCU(QByteArray data);
    void writeData(QByteArray data, bool toFlash = false);
    void writeMemReadData(QByteArray data);
    void writeSPortData(QByteArray data);
    void writeUartConsole(QByteArray data);
    // Each piece to writeUartConsole in turn (a read's text, queued once).
    void writeUartPieces(QByteArrayList pieces);
    void writeUartConsoleTimeout();
    void selMCUState(QPoint pt);
    void on_actionUpload_triggered();
    void on_actionConnect_triggered();
    void on_actionDisconnect_triggered();

    // --- project share slots (project/)

    // --- shell: project and build commands (shell/tarvik_build.cpp)
    void projectCreated();
    void on_actionSave_Project_triggered();
    void on_actionBuild_triggered();
    void on_actionBuild_Debug_triggered();
    void on_actionBuild_Library_triggered();
    void on_actionClean_triggered();
    void on_actionClean_Library_triggered();
    void on_actionCross_Compiler_Configure_triggered();
    void on_actionOpen_Project_triggered();
    void loadExample(QString example);

    // --- command line (shell/tarvik_cmdline.cpp)
    void on_lineEdit_returnPressed();

    // --- editor tab slots (shell/tarvik_tabs.cpp, shell/tarvik_find.cpp)
    void on_actionNew_triggered();
    void on_actionOpen_File_triggered();
    void fileClicked(QTreeWidgetItem* item, int column);
    void on_actionClose_File_triggered();
    void on_actionClose_All_triggered();
    void on_actionSave_triggered();
    void on_actionSave_As_triggered();
    void on_actionSave_All_triggered();
    void on_actionExit_triggered();
    void on_actionUndo_triggered();
    void on_actionRedo_triggered();
    void on_actionCut_triggered();
    void on_actionCopy_triggered();
    void on_actionPaste_triggered();
    void on_actionDelete_triggered();
    void on_actionSelect_All_triggered();
    void updateCurrentEditor(int index);
    void on_findEdit_returnPressed();
    void on_replaceEdit_returnPressed();
    void on_actionFind_Word_triggered();
    void on_actionFind_Next_triggered();
    void on_actionFind_Previous_triggered();
    void on_searchLineEdit_returnPressed();

private slots:
    void on_findNextButton_clicked();
    void on_findPrevButton_clicked();

public slots:

    // --- debugger share slots (debugger/)
    void on_actionSkip_All_Breakpoints_triggered();
    void on_actionRemove_All_Breakpoints_triggered();
    void on_actionDebugger_triggered();
    void on_actionStart_Debugging_triggered();
    void on_actionStop_Debugging_triggered();
    void on_actionReset_Debugging_triggered();
    void on_actionRun_triggered();
    void handleSkip();
    void on_actionStep_Over_triggered();
    void on_actionStep_In_triggered();
    void on_actionStep_Out_triggered();
    void on_actionContinue_triggered();
    void updateDebugData();
    // a trace block of the link to a sample of the probe window (debugger/tarvik_console.cpp)
    void readProbeData(QByteArray data);

public:
    // Members, in declaration order. They are public so that the subsystems'
    // tests can look at the window's state; the program goes through accessors.
    QApplication* app;
    Ui_Tarvik* ui;
    int romVersion;
    int loadMode;
    int connectionKind;
    int mcuState;
    int mcuDoing = 0;  // what the MCU does (McuRule::Doing): set with each transition, never guessed
    KTProject* project;
    KTDesign* designWindow;
    KTDebugMon* probeWindow;
    KTWaveform* waveformWindow;
    projDialog* projectDialog;
    xcompilerDialog* compilerDialog;
    Console* sportWindow;
    bootloaderDialog* loadDialog;
    QVector<KTEditor*> editors;
    // The editors by file name, the first of each name: rebuilt from editors
    // when stale (an editor dropped or its file changed), added to as editors
    // are made, so that finding a file's editor costs the same for 1,000.
    QHash<QString, KTEditor*> editorsByName;
    bool editorIndexStale = true;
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
    // The MCU's debug support answers (its debug monitor, or the program
    // running under the debugger): derived by updateControls, never set.
    bool debugSupportOn = false;
    bool debugMonitorActive;
    int greetingsSeen = 0;   // greetings that set the MCU state
    bool cont2Pending;
    bool interruptFlag;
    int cont2Slot;
    QString cont2Address;
    StepSession stepSession;   // the step under way, between its halts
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
    // UART text for the terminal pane, shown in one piece a few times a
    // second: each piece costs the pane about as much as its whole text.
    QByteArray terminalPending;
    QByteArrayList uartPieces; // received, not yet through writeUartConsole
    QTimer terminalFlush;
    QElapsedTimer sinceTerminalFlush;
    void showTerminalText(const QByteArray& data);
    void flushTerminalText();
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
    // Files the user opened from outside the project folder: they stay in the
    // file tree while their tab is open.
    QStringList outsideFiles;
    // Editors whose files are listed but not read yet, oldest first.
    QList<QPointer<KTEditor>> listedEditors;
    bool listedSliceQueued = false;
    bool listedCurrentToShow = false;
    // The compiler folders asked about, by their real absolute path.
    QHash<QString, bool> toolchainAnswers;
    // The chip file of a technology change that the user declined to take
    // over the design of, with the project file it was asked for.
    QString keptDesignProject;
    QString keptDesignChipFile;
};

// One exchange with the MCU (a user's action, a halt): names it for the
// messages of actions asked for while it waits.
class McuExchange
{
public:
    McuExchange(Tarvik* window, const QString& name);
    ~McuExchange();
    McuExchange(const McuExchange&) = delete;
    McuExchange& operator=(const McuExchange&) = delete;

private:
    Tarvik* w;
    QString kept;
};

// A wait on the MCU's answer: the controls show it for its length, and no
// user input reaches the program but Interrupt, Disconnect and the window's
// close.
class McuWait
{
public:
    explicit McuWait(Tarvik* window);
    ~McuWait();
    McuWait(const McuWait&) = delete;
    McuWait& operator=(const McuWait&) = delete;

private:
    Tarvik* w;
    QObject* gate = nullptr;  // the outermost wait's input filter
};

// A load, its exchange named "Upload", for its whole length.
class McuLoad
{
public:
    explicit McuLoad(Tarvik* window);
    ~McuLoad();
    McuLoad(const McuLoad&) = delete;
    McuLoad& operator=(const McuLoad&) = delete;

private:
    Tarvik* w;
    McuExchange exchange;
};

#endif // TARVIK_H
