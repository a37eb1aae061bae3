#include "tarvik.h"

#include "bootloaderdialog.h"
#include "console.h"
#include "globals.h"
#include "ktclicklabel.h"
#include "ktcommandline.h"
#include "ktdebugmon.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "ktwaveform.h"
#include "panewriter.h"
#include "processthread.h"
#include "projdialog.h"
#include "settingsdialog.h"
#include "tablewindow.h"
#include "userfiles.h"
#include "xcompilerdialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalMapper>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>

namespace {

// The core registers in the order of the saved register context; an empty
// number is a register without one (pc, hi, lo).
const struct { const char* name; const char* number; } coreRegisterRows[] = {
    {"at", "1"},  {"v0", "2"},  {"v1", "3"},  {"a0", "4"},  {"a1", "5"},  {"a2", "6"},
    {"a3", "7"},  {"t0", "8"},  {"t1", "9"},  {"t2", "a"},  {"t3", "b"},  {"t4", "c"},
    {"t5", "d"},  {"t6", "e"},  {"t7", "f"},  {"t8", "18"}, {"t9", "19"}, {"ra", "1f"},
    {"pc", " "},  {"hi", " "},  {"lo", " "},  {"fp", "1e"}, {"sp", "1d"},
};

// Register names of the console, to byte offsets in the saved register context.
const struct { const char* name; int offset; } registerAliasRows[] = {
    {"$1", 16},  {"$at", 16}, {"$2", 20},  {"$v0", 20}, {"$3", 24},  {"$v1", 24},
    {"$4", 28},  {"$a0", 28}, {"$5", 32},  {"$a1", 32}, {"$6", 36},  {"$a2", 36},
    {"$7", 40},  {"$a3", 40}, {"$8", 44},  {"$t0", 44}, {"$9", 48},  {"$t1", 48},
    {"$10", 52}, {"$t2", 52}, {"$11", 56}, {"$t3", 56}, {"$12", 60}, {"$t4", 60},
    {"$13", 64}, {"$t5", 64}, {"$14", 68}, {"$t6", 68}, {"$15", 72}, {"$t7", 72},
    {"$24", 76}, {"$t8", 76}, {"$25", 80}, {"$t9", 80}, {"$31", 84}, {"$lr", 84},
    {"$26", 88}, {"$pc", 88}, {"$hi", 92}, {"$lo", 96}, {"$fp", 100},
};

} // namespace

Tarvik::Tarvik(QApplication* app, QWidget* parent)
    : QMainWindow(parent), ui(new Ui_Tarvik), symbolTree(nullptr), linkThread(nullptr),
      uartTimer(nullptr), userGuide(nullptr), aboutWindow(nullptr), exampleGuide(nullptr)
{
    stopLocation.enabled = false;

    this->app = app;
    ui->setupUi(this);
    // Names in the user's folders that are not read are said here, once each.
    UserFiles::setReporter(this, [this](const QString& text) { printError(text); });

    // Start with only the file tree, the editor tabs and the command line showing.
    ui->infoWidget->setMinimumHeight(80);
    ui->CMDwidget->setMinimumHeight(10);
    ui->findWindow->setMinimumHeight(10);
    limitPaneLines(ui->statusBrowser, 10000);
    limitPaneLines(ui->textBrowser, 10000);
    ui->splitter->setSizes({510, 60, 20, 20});
    ui->splitter_2->setSizes({100, 500});
    ui->dockWidget->hide();
    ui->dockWidget_2->hide();
    ui->dockWidget_3->hide();
    ui->findWindow->hide();
    ui->infoWidget->hide();
    followPaneEnd(ui->textBrowser);
    followPaneEnd(ui->statusBrowser);

    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");

    editorFont.setPointSize(10);

    const InstallFolders folders = installFoldersFor(QDir::currentPath());
    binDir = folders.binDir;
    installDir = folders.installDir;
    toolchainDir = folders.toolchainDir;
    defaultToolchainDir = folders.toolchainDir;

    setMCUState(0);

    project = nullptr;
    designWindow = nullptr;
    probeWindow = ui->probeWindow;
    probeWindow->setMainWindow(this);
    waveformWindow = ui->waveformWindow;
    waveformWindow->setMainWindow(this);

    notReadyBox = nullptr;
    brp.clear();

    ui->actionCreator->setEnabled(false);
    ui->actionGenerate_Code->setEnabled(false);

    tableWindow* const tables[] = {ui->vartable, ui->coretable, ui->peritable, ui->sramtable, ui->flashtable};
    for (int type = 0; type < 5; ++type) {
        tables[type]->setMainWindow(this);
        tables[type]->setType(type);
    }

    exampleMenu = ui->menuTool->addMenu("Load Example");
    exampleMapper = new QSignalMapper(this);
    connect(exampleMapper, SIGNAL(mapped(QString)), this, SLOT(loadExample(QString)));

    projectDialog = new projDialog(this);
    projectDialog->setMainWindow(this);
    compilerDialog = new xcompilerDialog(nullptr);
    compilerDialog->folderChosen = [this](const QString& folder) { rememberToolchainAnswer(folder, true); };
    serialPort = new KTSerialPort(this, nullptr);
    settingsDialog = new SettingsDialog(this);
    // A load's change of rate reconnects with the record: not changed under it.
    settingsDialog->applyRefused = [this] { return exchangeBusy("Apply"); };
    sportWindow = ui->sportwindow;

    ui->actionSave_Project->setEnabled(false);
    ui->actionUpload->setEnabled(false);

    loadDialog = new bootloaderDialog(this);
    loadDialog->setMainWindow(this);
    loadDialog->hide();

    for (QAction* a : {ui->actionStart_Debugging, ui->actionContinue, ui->actionStep_In, ui->actionStep_Over,
                       ui->actionStep_Out, ui->actionInterrupt, ui->actionStop_Debugging,
                       ui->actionReset_Debugging})
        a->setEnabled(false);

    ui->menuDesign->setEnabled(true);

    for (const auto& row : coreRegisterRows)
        coreRegs.append(VariableRecord(row.number, row.name, QString(), QString(), 0, 0xffffffffu, 0));
    for (const auto& row : registerAliasRows)
        regAliases.insert(row.name, row.offset);

    breakpoints.append(BreakpointRecord());  // placeholder: user breakpoints count from 1

    ui->lineEdit->installEventFilter(this);
    setFocus(Qt::OtherFocusReason);

    commandLine = new KTCommandLine(this);
    commandHistoryIndex = -1;

    userGuide.load(QUrl::fromLocalFile(installDir + "/manual/index.html").toString());
    userGuide.hide();

    memReadBuf.clear();
    clearSPortBuf();
    pendingLogLine.clear();
    romMenuWait = 6;
    brk0RegAddr.clear();
    brk1RegAddr.clear();
    specialBrkPhase = 0;
    debugging = false;
    debugMonitorActive = false;
    cont2Pending = false;
    interruptFlag = false;
    cont2Slot = 0;
    cont2Address.clear();
    technology.clear();

    uartTimer.setSingleShot(true);

    writeAck = true;
    sportOutput = true;
    logOutput = true;
    romVersion = 0;
    loadMode = 0;
    connectionKind = 0;
    romStandalone = false;
    masterSlave = false;
    uartSync = false;
    portId = 0x20;
    recvPortId = 0x20;
    replyTimedOut = false;

    ui->sportstatus->setText("Disconnected");

    connect(sportWindow, SIGNAL(getData(QByteArray)), this, SLOT(writeData2MCU(QByteArray)), Qt::QueuedConnection);
    connect(ui->sportconfbtn, SIGNAL(clicked(bool)), this, SLOT(on_actionSerial_Port_Configure_triggered()));
    connect(ui->sportconbtn, SIGNAL(clicked(bool)), this, SLOT(on_actionConnect_triggered()));
    connect(ui->sportdisconbtn, SIGNAL(clicked(bool)), this, SLOT(on_actionDisconnect_triggered()));
    connect(ui->sportsyncbtn, SIGNAL(clicked(bool)), this, SLOT(on_actionSync_triggered()));
    connect(ui->fileTree, SIGNAL(itemDoubleClicked(QTreeWidgetItem*,int)), this,
            SLOT(fileClicked(QTreeWidgetItem*,int)));
    connect(ui->fileTabs, SIGNAL(tabBarClicked(int)), this, SLOT(updateCurrentEditor(int)));
    // A tab brought to the front by the keyboard or by the program is current too.
    connect(ui->fileTabs, SIGNAL(currentChanged(int)), this, SLOT(updateCurrentEditor(int)));
    // The state label's menu (link share).
    connect(ui->mcuStateLabel, SIGNAL(clicked(QPoint)), this, SLOT(selMCUState(QPoint)));

    debugMessages = false;
    uartDebug = false;

    buildExampleMenu();

    // Checked while the MCU's debug support is on, with the Debug menu: off
    // until the MCU has answered the debug start.
    ui->actionDebugger->setCheckable(true);
    controlsReady = true;
    updateControls();
}

Tarvik::~Tarvik()
{
    // A project read under way ends here: it reads the window's editors;
    // and so does a build step, with what it started (the project lives on).
    if (project) {
        project->dropRead();
        project->buildQueue->stop();
    }
    if (!linkThread.isFinished()) {
        linkThread.exit(0);
        linkThread.wait();
    }
    // Editors outside the tabs have no parent: none may outlive the window
    // it reaches through its host.
    deleteAllEditors();
    delete ui;
    deleteDesigner();
    // The dialog has no parent: the window owns it.
    delete compilerDialog;
    compilerDialog = nullptr;
    if (uartLogFile.isOpen())
        uartLogFile.close();
}
