/*
 * Checks the main window through its public face and its fields: the folders it derives from the
 * working directory, its start state, menus, form names, port id rule, example menu, user guide
 * and width. Except for the pure folder rule, a test builds its own Tarvik, so changes to one
 * window do not reach the next test. The constructor works out the installation from the current
 * directory, so a WorkingDir has to be declared before the window wherever folders matter. Reverse
 * destruction then removes the window first and restores the directory afterwards. The environment
 * variable TARVIK_INSTALL names the installation most of these tests start in.
 */
#include <QtTest>

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalMapper>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QWebView>

#include "bootloaderdialog.h"
#include "globals.h"
#include "ktclicklabel.h"
#include "prompts.h"
#include "tarvik.h"

namespace {

// The texts of a menu's or tool bar's entries, "|" for a separator.
QStringList entries(const QList<QAction*>& actions)
{
    QStringList out;
    // text() returns the text as it was set, with any "&" mnemonic still in it, so the expected
    // lists below also state that the entries carry none.
    for (QAction* a : actions)
        out << (a->isSeparator() ? QString("|") : a->text());
    return out;
}

// Changes the working directory for one scope.
class WorkingDir
{
public:
    // The initializer stores the old directory before the body changes it; the other way round the
    // destructor would restore the new one.
    explicit WorkingDir(const QString& dir) : previous(QDir::currentPath()) { QVERIFY2(QDir::setCurrent(dir), qPrintable(dir)); }
    ~WorkingDir() { QDir::setCurrent(previous); }

private:
    QString previous;
};

QString installRoot()
{
    // absolutePath() resolves a relative value against the current directory at the time of the
    // call. Tests call this both before and after a WorkingDir takes effect, so TARVIK_INSTALL has
    // to be absolute for the answers to agree.
    return QDir(qEnvironmentVariable("TARVIK_INSTALL")).absolutePath();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // An empty value would make QDir stand for the current directory, and the tests would run
        // against whatever folder they were started in. When initTestCase fails, Qt Test runs none
        // of the test functions.
        QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL"));
    }

    void installationFolderRule_data()
    {
        QTest::addColumn<QString>("workingDir");
        QTest::addColumn<QString>("bin");
        QTest::addColumn<QString>("install");
        QTest::addColumn<QString>("toolchain");
        // A last component named exactly "bin" is taken as the bin folder and its parent as the
        // installation, so this row and the next, started one level higher, must give the same
        // three folders.
        QTest::newRow("bin folder") << "/opt/kit/bin" << "/opt/kit/bin" << "/opt/kit" << "/opt/kit/compiler/bin";
        QTest::newRow("installation folder") << "/opt/kit" << "/opt/kit/bin" << "/opt/kit" << "/opt/kit/compiler/bin";
        // The match is case-sensitive: "BIN" is an installation folder that gets its own "bin"
        // below it.
        QTest::newRow("other case BIN") << "/opt/kit/BIN" << "/opt/kit/BIN/bin" << "/opt/kit/BIN"
                                       << "/opt/kit/BIN/compiler/bin";
        // The whole last component has to match, not just the end of the path: "/opt/cabin" ends
        // in the letters "bin" but stays the installation.
        QTest::newRow("name ending in bin") << "/opt/cabin" << "/opt/cabin/bin" << "/opt/cabin"
                                           << "/opt/cabin/compiler/bin";
        // The folders are made by appending "/bin" and "/compiler/bin" to the installation, so the
        // root, which already ends in a slash, yields a double one. The comparison is on plain
        // strings, so tidying the paths in the rule would fail this row.
        QTest::newRow("root") << "/" << "//bin" << "/" << "//compiler/bin";
    }

    void installationFolderRule()
    {
        QFETCH(QString, workingDir);
        QFETCH(QString, bin);
        QFETCH(QString, install);
        QFETCH(QString, toolchain);
        // The rule is a free function that gets the directory as text, so the made-up "/opt" paths
        // need not exist and no window is built.
        const InstallFolders f = installFoldersFor(workingDir);
        QCOMPARE(f.binDir, bin);
        QCOMPARE(f.installDir, install);
        QCOMPARE(f.toolchainDir, toolchain);
    }

    void constructorSetsFolders_data()
    {
        QTest::addColumn<QString>("startIn");
        // Both rows must lead to the same folders, since the test compares them with installRoot()
        // and not with the starting directory.
        QTest::newRow("started in bin") << installRoot() + "/bin";
        QTest::newRow("started in the installation") << installRoot();
    }

    void constructorSetsFolders()
    {
        QFETCH(QString, startIn);
        WorkingDir wd(startIn);
        Tarvik w(qApp);
        // The folders are shared variables outside the window that its constructor fills in. They
        // outlive the window, so a test has to build a new one after changing directory before it
        // reads them.
        QCOMPARE(installDir, installRoot());
        QCOMPARE(binDir, installRoot() + "/bin");
        QCOMPARE(toolchainDir, installRoot() + "/compiler/bin");
        QCOMPARE(defaultToolchainDir, toolchainDir);
        QCOMPARE(editorFont.pointSize(), 10);
    }

    void startState()
    {
        // The recorder is set up before the window exists, so that the check at the end of this
        // test also covers prompts raised during construction.
        PromptRecorder recorder;
        WorkingDir wd(installRoot() + "/bin");
        Tarvik w(qApp);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        Ui_Tarvik* ui = w.ui;

        QCOMPARE(w.mcuState, 0);
        QCOMPARE(ui->mcuStateLabel->text(), QString("MCU Disconnected"));
        QCOMPARE(ui->sportstatus->text(), QString("Disconnected"));
        QVERIFY(ui->sportconfbtn->isEnabled());
        QVERIFY(ui->sportconbtn->isEnabled());
        QVERIFY(!ui->sportdisconbtn->isEnabled());
        QVERIFY(!ui->sportsyncbtn->isEnabled());

        // Sixteen of the form's 67 actions start disabled. An action added to the form has to be
        // enabled at start or be listed here, and the count below changes with it.
        const QList<QAction*> disabled = {
            ui->actionSave_Project, ui->actionUpload, ui->actionGenerate_Code, ui->actionCreator,
            ui->actionStart_Debugging, ui->actionContinue, ui->actionStep_In, ui->actionStep_Over,
            ui->actionStep_Out, ui->actionInterrupt, ui->actionStop_Debugging, ui->actionReset_Debugging,
            ui->actionSkip_All_Breakpoints, ui->actionRemove_All_Breakpoints, ui->actionRun,
            ui->actionDebugger};
        // Restricting the search to direct children whose names begin with "action" leaves out
        // actions owned by menus or other child widgets. The size check also keeps the loops below
        // from passing on an empty list.
        const QList<QAction*> all = w.findChildren<QAction*>(QRegularExpression("^action"), Qt::FindDirectChildrenOnly);
        QCOMPARE(all.size(), 67);
        for (QAction* a : all)
            QVERIFY2(a->isEnabled() != disabled.contains(a), qPrintable(a->objectName()));
        // Only the Debugger action shows a state: the MCU's debug support, off
        // at start, and the Debug menu with it.
        for (QAction* a : all)
            QVERIFY2(a->isCheckable() == (a == ui->actionDebugger), qPrintable(a->objectName()));
        QVERIFY(!ui->actionDebugger->isChecked());
        QVERIFY(!ui->menuDebug->isEnabled());
        QVERIFY(ui->menuDesign->isEnabled());

        const QList<QWidget*> hiddenAtStart = {ui->dockWidget, ui->dockWidget_2, ui->dockWidget_3, ui->findWindow,
                                               ui->infoWidget};
        // isHidden() tells whether the widget itself is hidden, whatever its parents do. The
        // isVisible() check further down also needs all ancestors shown, which is why the window
        // is shown and waited for first.
        for (QWidget* hidden : hiddenAtStart)
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        const QList<QWidget*> shownAtStart = QList<QWidget*>() << ui->fileTree << ui->fileTabs << ui->CMDwidget;
        for (QWidget* shown : shownAtStart)
            QVERIFY2(shown->isVisible(), qPrintable(shown->objectName()));
        // An index of -1 means that the tab widget has no current page: no file is open.
        QCOMPARE(ui->fileTabs->currentIndex(), -1);
        QCOMPARE(ui->tabWidget->currentIndex(), 0);

        // The breakpoint list does not start empty. It holds one disabled entry with no file and
        // line -1, so a size of 1 does not mean that a breakpoint is set.
        QCOMPARE(w.breakpoints.size(), 1);
        QCOMPARE(w.breakpoints[0].file, QString());
        QCOMPARE(w.breakpoints[0].line, -1);
        QCOMPARE(w.breakpoints[0].enabled, false);
        QCOMPARE(w.breakpoints[0].address, QString());
        QVERIFY(w.commandHistory.isEmpty());
        QCOMPARE(w.commandHistoryIndex, -1);
        QCOMPARE(w.coreRegs.size(), 23);
        QCOMPARE(w.regAliases.size(), 41);
        // QCOMPARE needs both sides to have the same type; the casts provide that and make a
        // failure print numbers.
        QCOMPARE(int(w.portId), 0x20);
        QCOMPARE(int(w.recvPortId), 0x20);
        QVERIFY(w.project == nullptr);
        QVERIFY(w.designWindow == nullptr);
        QVERIFY(w.notReadyBox == nullptr);
        QCOMPARE(w.romMenuWait, 6);
        QVERIFY(w.writeAck && w.sportOutput && w.logOutput);
        QVERIFY(!w.debugging && !w.masterSlave && !w.uartSync && !w.romStandalone && !w.debugMessages);
        QVERIFY(w.uartTimer.isSingleShot());
        QVERIFY(!w.uartTimer.isActive());
        QVERIFY(!w.linkThread.isRunning());
        // These members have to point at the widgets the form created, not at separate instances
        // that would never appear in the docks.
        QVERIFY(w.probeWindow == ui->probeWindow);
        QVERIFY(w.waveformWindow == ui->waveformWindow);
        QVERIFY(w.sportWindow == ui->sportwindow);
        QVERIFY(w.loadDialog && w.loadDialog->isHidden());
        QVERIFY(w.userGuide.isHidden());
        QVERIFY(w.aboutWindow.isHidden());
        QVERIFY(recorder.records.isEmpty());  // the start asks nothing
    }

    void mcuStateLabel_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::newRow("0") << 0 << "MCU Disconnected" << "QLabel { background-color : green; color : black; }";
        QTest::newRow("1") << 1 << "MCU Run in ROM" << "QLabel { background-color : green; color : blue; }";
        QTest::newRow("2") << 2 << "MCU Run in Flash" << "QLabel { background-color : yellow; color : blue; }";
        QTest::newRow("3") << 3 << "MCU Debug Stage" << "QLabel { background-color : yellow; color : black; }";
        QTest::newRow("4") << 4 << "MCU Connected" << "QLabel { background-color : blue; color : yellow; }";
        // 5 and -1 lie just outside the known states 0 to 4, one on each side, and share the
        // fallback text and the red style.
        QTest::newRow("5") << 5 << "MCU unkown Stage" << "QLabel { background-color : red; color : black; }";
        QTest::newRow("-1") << -1 << "MCU unkown Stage" << "QLabel { background-color : red; color : black; }";
    }

    void mcuStateLabel()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(QString, style);
        WorkingDir wd(installRoot() + "/bin");
        Tarvik w(qApp);
        w.setMCUState(state);
        // The state is stored as given, even when the label has only the fallback text for it.
        QCOMPARE(w.mcuState, state);
        QCOMPARE(w.ui->mcuStateLabel->text(), text);
        QCOMPARE(w.ui->mcuStateLabel->styleSheet(), style);
    }

    void menusAndToolBar()
    {
        WorkingDir wd(installRoot() + "/bin");
        Tarvik w(qApp);
        Ui_Tarvik* ui = w.ui;
        QCOMPARE(entries(ui->menuBar->actions()),
                 QStringList({"File", "Edit", "Project", "Debug", "Design", "Tool", "Window", "Help"}));
        QCOMPARE(entries(ui->menuFile->actions()),
                 QStringList({"New", "Open", "Close", "Close All", "|", "Save", "Save As", "Save All", "|", "Exit"}));
        QCOMPARE(entries(ui->menuEdit->actions()),
                 QStringList({"Undo", "Redo", "|", "Cut", "Copy", "Paste", "Clear", "|", "Delete", "Select All", "|",
                              "Find Word", "Find Next", "Find Previous", "|"}));
        QCOMPARE(entries(ui->menuProject->actions()),
                 QStringList({"New Project", "Open Project", "Save Project", "|", "Build", "Build Configuration",
                              "Build Debug", "Clean", "Build Library", "Clean Library", "|", "Run"}));
        QCOMPARE(entries(ui->menuDebug->actions()),
                 QStringList({"Start Debugging", "Disable Debugging", "Interrupt", "Continue", "Step Over", "Step In",
                              "Step Out", "|", "Skip All Breakpoints", "Remove All Breakpoints", "|",
                              "Reset Debugging"}));
        QCOMPARE(entries(ui->menuDesign->actions()), QStringList({"Creator", "Generate Code"}));
        QCOMPARE(entries(ui->menuTool->actions()),
                 QStringList({"Cross Compiler Configure", "Upload", "Debugger", "Load Example"}));
        QCOMPARE(entries(ui->menuWindow->actions()),
                 QStringList({"Design", "Serial Port Window", "Probe Window", "Waveform Window", "Output Window",
                              "Find/Replace Window"}));
        QCOMPARE(entries(ui->menuHelp->actions()), QStringList({"About Tarvik ...", "User Guide"}));
        QCOMPARE(entries(ui->mainToolBar->actions()),
                 QStringList({"Start Debugging", "Interrupt", "Disable Debugging", "Continue", "Step Over", "Step In",
                              "Step Out", "|", "Open Project", "Open", "Save", "Save All", "Close", "Close All", "|",
                              "Build", "Upload", "Run", "|", "Build Debug", "Debugger", "|", "Serial Port Configure",
                              "Output Window", "Find/Replace Window", "Serial Port Window", "Waveform Window", "|"}));
        // Separators have no icon. The pixmap is tested because an icon that names a missing image
        // file need not be null itself, while the pixmap it renders is.
        for (QAction* a : ui->mainToolBar->actions())
            QVERIFY2(a->isSeparator() || !a->icon().pixmap(16, 16).isNull(), qPrintable(a->objectName()));
        QVERIFY(!w.windowIcon().isNull());

        // The standard shortcuts differ between platforms, so the expected value is the first
        // binding Qt lists for the current one. value(0) gives an empty sequence where there is
        // none.
        QCOMPARE(ui->actionCut->shortcut(), QKeySequence::keyBindings(QKeySequence::Cut).value(0));
        QCOMPARE(ui->actionCopy->shortcut(), QKeySequence::keyBindings(QKeySequence::Copy).value(0));
        QCOMPARE(ui->actionOpen_File->shortcut(), QKeySequence("Alt+C"));
        QCOMPARE(ui->actionSave_As->shortcut(), QKeySequence("Ctrl+Alt+S"));
        QCOMPARE(ui->actionStart_Debugging->iconText(), QString("Start"));
        QCOMPARE(ui->actionSync->toolTip(), QString("Uart Sync"));

        const QStringList tabs = {"Application Output", "Search", "Project", "Variables", "Core Registers",
                                  "Module Registers", "SRAM", "Flash", "Assembly", "Tarvik Log"};
        QCOMPARE(ui->tabWidget->count(), tabs.size());
        for (int i = 0; i < tabs.size(); ++i)
            QCOMPARE(ui->tabWidget->tabText(i), tabs[i]);
        // Index 8 is "Assembly" in the list above. This ties the position to the page widget as
        // well as to its title, so reordering the tabs means changing both.
        QCOMPARE(ui->tabWidget->widget(8), ui->assemblyWindow);
        QCOMPARE(ui->dockWidget->allowedAreas(), Qt::RightDockWidgetArea);
        QCOMPARE(ui->dockWidget->windowTitle(), QString("Serial Port Window"));
        QCOMPARE(w.dockWidgetArea(ui->dockWidget_3), Qt::RightDockWidgetArea);
    }

    void objectNamesOfTheForm()
    {
        WorkingDir wd(installRoot() + "/bin");
        Tarvik w(qApp);
        const QStringList names = {
            "centralWidget", "tarvikFrame", "splitter", "fileFrame", "splitter_2", "fileTree", "fileTabs",
            "infoWidget", "tabWidget", "logwindow", "textBrowser", "searchWindow", "searchBrowser", "searchWidget",
            "SearchLabel", "searchLineEdit", "projectwindow", "projEditor", "vtab", "vartable", "ctab", "coretable",
            "ptab", "peritable", "stab", "sramtable", "ftab", "flashtable", "assemblyWindow", "assemblyBrowser",
            "statusWindow", "statusBrowser", "CMDwidget", "label", "lineEdit", "mcuStateLabel", "findWindow",
            "findLabel", "findEdit", "replaceButton", "replaceEdit", "findNextButton", "findPrevButton", "menuBar",
            "menuFile", "menuEdit", "menuProject", "menuDebug", "menuDesign", "menuTool", "menuWindow", "menuHelp",
            "mainToolBar", "statusBar", "dockWidget", "dockwindow", "frame_2", "sportwindow", "sportconfbtn",
            "sportconbtn", "sportdisconbtn", "sportsyncbtn", "useDebugInterface", "label_1", "sportstatus",
            "dockWidget_2", "dockWidgetContents", "frame", "probeWindow", "dockWidget_3", "dockWidgetContents_2",
            "frame_3", "waveformWindow"};
        // findChild() searches the whole tree below the window, so a widget may move to another
        // parent without failing here, but it may not be renamed.
        for (const QString& name : names)
            QVERIFY2(w.findChild<QObject*>(name), qPrintable(name));
        QCOMPARE(w.objectName(), QString("Tarvik"));
        QCOMPARE(w.windowTitle(), QString("Tarvik"));
    }

    void portIdsFollowMasterSlaveAndStandalone()
    {
        WorkingDir wd(installRoot() + "/bin");
        Tarvik w(qApp);
        // Each row is master/slave, standalone, expected result. The four rows cover all
        // combinations: port ids are used only with master/slave on and standalone off.
        const bool cases[4][3] = {{false, false, false}, {false, true, false}, {true, false, true}, {true, true, false}};
        for (const auto& c : cases) {
            w.setMasterSlave(c[0]);
            w.romStandalone = c[1];
            QCOMPARE(w.usePortIds(), c[2]);
        }
        // 255 is the largest value of an unsigned byte. Kept in a signed one, it would come back
        // as -1.
        w.setPortId(255);
        QCOMPARE(int(w.getPortId()), 255);
    }

    // Sync talks to the MCU: without an open port it stays off, whatever
    // "set sync" says (the wait table of the simulated MCU has it on the
    // open port).
    void uartSyncSwitchesTheSyncButton()
    {
        WorkingDir wd(installRoot() + "/bin");
        Tarvik w(qApp);
        w.setUartSync(true);
        // The setting and the button are checked apart: the flag follows the call in both
        // directions while the button stays disabled.
        QVERIFY(w.isUartSync());
        QVERIFY(!w.ui->sportsyncbtn->isEnabled());
        w.setUartSync(false);
        QVERIFY(!w.isUartSync());
        QVERIFY(!w.ui->sportsyncbtn->isEnabled());
    }

    void windowToggles()
    {
        WorkingDir wd(installRoot() + "/bin");
        Tarvik w(qApp);
        w.show();
        const QList<QPair<QAction*, QWidget*>> toggles = {
            {w.ui->actionSerial_Port_Window, w.ui->dockWidget}, {w.ui->actionProbe_Window, w.ui->dockWidget_2},
            {w.ui->actionWaveform_Window, w.ui->dockWidget_3}, {w.ui->actionOutput_Window, w.ui->infoWidget},
            {w.ui->actionFind_Replace_Window, w.ui->findWindow}};
        for (const auto& t : toggles) {
            // The five widgets start hidden, so the first trigger has to show the widget and the
            // second has to hide it again.
            t.first->trigger();
            QVERIFY2(!t.second->isHidden(), qPrintable(t.second->objectName()));
            t.first->trigger();
            QVERIFY2(t.second->isHidden(), qPrintable(t.second->objectName()));
        }
    }

    void exampleMenuListsCategories()
    {
        // Declared first, the temporary folder is destroyed last, after the window is gone and the
        // working directory has moved out of it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir root(dir.path());
        for (const char* path : {"bin", "example/uart/echo", "example/uart/Adc", "example/gpio/blink",
                                 "example/old/stale", "example/new/draft"})
            QVERIFY(root.mkpath(path));
        WorkingDir wd(root.filePath("bin"));
        Tarvik w(qApp);
        QStringList menus;
        for (QAction* a : w.exampleMenu->actions())
            menus << a->text();
        // The categories come out sorted, and "old" and "new" are left out together with their
        // examples. That leaves three actions in menu order: gpio/blink at 0, uart/Adc at 1 and
        // uart/echo at 2.
        QCOMPARE(menus, QStringList({"gpio", "uart"}));
        QCOMPARE(w.exampleActions.size(), 3);
        // The mapper turns the chosen action into a "category/example" string. The spy has to be
        // connected before the trigger, since it records only later signals.
        QSignalSpy spy(w.exampleMapper, &QSignalMapper::mappedString);
        PromptRecorder recorder;  // the chosen example has no project file to open
        w.exampleActions[1]->trigger();  // uart: Adc before echo, case ignored
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("uart/Adc"));
    }

    void userGuideAddressIsALocalFileUrl()
    {
        // A folder name with characters that a hand-made "file:///" address would break.
        QTemporaryDir dir(QDir::tempPath() + "/kit #1 %20-XXXXXX");
        QVERIFY(dir.isValid());
        QDir root(dir.path());
        QVERIFY(root.mkpath("bin"));
        QVERIFY(root.mkpath("manual"));
        QFile page(root.filePath("manual/index.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><body>guide</body></html>");
        // Closing writes the buffered page to disk before the window is built and starts loading
        // it.
        page.close();
        WorkingDir wd(root.filePath("bin"));
        Tarvik w(qApp);
        // The constructor has already started the load when the spy is attached. The signal is
        // still caught because it arrives through the event loop, which runs inside wait().
        QSignalSpy loaded(w.userGuide.webView, &QWebView::loadFinished);
        QVERIFY(loaded.wait(5000) || loaded.size() == 1);
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        // In a hand-made address "#" would start a fragment and cut the path off after "kit ", and
        // "%20" would be decoded to a space. Getting the exact path back shows that both were
        // escaped.
        QCOMPARE(w.userGuide.webView->url().toLocalFile(), root.filePath("manual/index.html"));
    }

    // With every dock shown, the window still fits a 1600-pixel-wide screen.
    void docksFitTheScreen()
    {
        Tarvik w(qApp);
        // The docks start hidden and have to be shown before measuring, because a hidden dock adds
        // nothing to the window's minimum width.
        for (QDockWidget* dock : {w.ui->dockWidget, w.ui->dockWidget_2, w.ui->dockWidget_3})
            dock->show();
        w.show();
        QVERIFY2(w.minimumSizeHint().width() <= 1600, qPrintable(QString::number(w.minimumSizeHint().width())));
        // The integer division gives 533 pixels, one dock's share if the three divide the screen
        // width equally.
        QVERIFY(w.ui->dockWidget->minimumWidth() <= 1600 / 3);
    }
};

// The macro's main() creates the application object before any test runs, which is the qApp passed
// to each window. The moc include after it is needed because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
