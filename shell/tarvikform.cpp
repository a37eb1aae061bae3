/*
 * Builds the main window's form in code: actions, the central splitter with file tree, editor tabs
 * and info pane, then menus, tool bar, status bar and docks, with a pointer to each kept in a
 * member of Ui_Tarvik. The actionRows table drives both methods: setupUi makes one action per row,
 * and retranslateUi walks the same rows to fill in texts and keys. Qt parents own the objects, so
 * they are freed with the window. Pages of the info pane are added untitled and get their titles
 * by position, so the two orders belong together. setupUi calls retranslateUi near its end and
 * connects slots by object name last, when the objects and their names exist.
 */
#include "tarvikform.h"

#include "console.h"
#include "ktclicklabel.h"
#include "ktdebugmon.h"
#include "ktwaveform.h"
#include "panewriter.h"
#include "tablewindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// One action of the form: its member, object name, icon and texts.
struct ActionRow
{
    // A pointer to member names a place in the class, not in one object, so one constant table
    // serves whichever form object setupUi or retranslateUi runs on.
    QAction* Ui_Tarvik::*member;
    // Spelled like the member, and also the key by which connectSlotsByName finds the action's
    // slot.
    const char* name;
    // Path in the Qt resources, or null for an action without an icon.
    const char* icon;
    // Menu text before translation; it is used without a null test, so a row has to give one.
    const char* text;
    // Key sequence as text, or null for none. The keys of the standard Edit actions come from
    // editKeys in retranslateUi instead.
    const char* shortcut;
    // Shorter text for a tool button; when null, Qt derives it from the action's text.
    const char* iconText;
    // Line shown in the status bar while the pointer is over the action, or null for none.
    const char* statusTip;
    // Null leaves the tool tip to Qt, which then takes it from the action's text.
    const char* toolTip;
};

// Fills the first two fields of a row from one word, so member and object name cannot drift apart:
// A(actionNew) becomes &Ui_Tarvik::actionNew, "actionNew".
#define A(m) &Ui_Tarvik::m, #m
// The order of the rows does not show in the window, as menus and tool bar pick actions by member.
// A new action needs its member in the form class and a row here; without the row its pointer is
// not set by setupUi. Fields after the name go by position, so an unused one in the middle must be
// written as nullptr.
const ActionRow actionRows[] = {
    {A(actionNew), ":/images/new.png", "New", "Alt+N", "New", "Create a new file", nullptr},
    {A(actionOpen_File), ":/images/open_file.png", "Open", "Alt+C", nullptr, "open existing file", nullptr},
    {A(actionSave), ":/images/save.png", "Save", "Alt+S", nullptr, nullptr, nullptr},
    {A(actionSave_As), ":/images/save.png", "Save As", "Ctrl+Alt+S", nullptr, nullptr, nullptr},
    {A(actionSave_All), ":/images/save_all.png", "Save All", nullptr, nullptr, nullptr, nullptr},
    {A(actionExit), ":/images/exit.png", "Exit", nullptr, nullptr, nullptr, nullptr},
    {A(actionUndo), nullptr, "Undo", nullptr, nullptr, nullptr, nullptr},
    {A(actionRedo), nullptr, "Redo", nullptr, nullptr, nullptr, nullptr},
    {A(actionCut), ":/images/cut.png", "Cut", nullptr, nullptr, nullptr, nullptr},
    {A(actionCopy), ":/images/copy.png", "Copy", nullptr, nullptr, nullptr, nullptr},
    {A(actionPaste), ":/images/paste.png", "Paste", nullptr, nullptr, nullptr, nullptr},
    {A(actionDelete), nullptr, "Delete", nullptr, nullptr, nullptr, nullptr},
    {A(actionSelect_All), nullptr, "Select All", nullptr, nullptr, nullptr, nullptr},
    {A(actionFind_Replace), nullptr, "Find/Replace", nullptr, nullptr, nullptr, nullptr},
    {A(actionFind_Word), nullptr, "Find Word", nullptr, nullptr, nullptr, nullptr},
    {A(actionFind_Next), nullptr, "Find Next", nullptr, nullptr, nullptr, nullptr},
    {A(actionFind_Previous), nullptr, "Find Previous", nullptr, nullptr, nullptr, nullptr},
    {A(actionBuild), ":/images/build.png", "Build", nullptr, nullptr, nullptr, nullptr},
    {A(actionBuild_Configuration), nullptr, "Build Configuration", nullptr, nullptr, nullptr, nullptr},
    {A(actionClean), nullptr, "Clean", nullptr, nullptr, nullptr, nullptr},
    {A(actionBuild_Debug), ":/images/debug_build.png", "Build Debug", nullptr, nullptr, nullptr, nullptr},
    {A(actionAboutTarvik), nullptr, "About Tarvik ...", nullptr, nullptr, nullptr, nullptr},
    {A(actionCore_Registors_View), nullptr, "Core Registors View", nullptr, nullptr, nullptr, nullptr},
    {A(actionPeripheral_Registors_View), nullptr, "Peripheral Registors View", nullptr, nullptr, nullptr, nullptr},
    {A(actionSRAM_View), nullptr, "SRAM View", nullptr, nullptr, nullptr, nullptr},
    {A(actionFLASH_View), nullptr, "FLASH View", nullptr, nullptr, nullptr, nullptr},
    {A(actionConnect), ":/images/connect.png", "Connect", nullptr, nullptr, nullptr, nullptr},
    {A(actionDisconnect), ":/images/disconnect.png", "Disconnect", nullptr, nullptr, nullptr, nullptr},
    {A(actionSerial_Port_Configure), ":/images/serial_port.png", "Serial Port Configure", nullptr, nullptr, nullptr, nullptr},
    {A(actionSerial_Port_View), nullptr, "Serial Port View", nullptr, nullptr, nullptr, nullptr},
    {A(actionClear), ":/images/clean.png", "Clear", nullptr, nullptr, nullptr, nullptr},
    {A(actionUpload), ":/images/upload.png", "Upload", nullptr, nullptr, nullptr, nullptr},
    {A(actionNew_Project), nullptr, "New Project", nullptr, nullptr, nullptr, nullptr},
    {A(actionOpen_Project), ":/images/open_project.png", "Open Project", nullptr, nullptr, nullptr, nullptr},
    {A(actionSave_Project), nullptr, "Save Project", nullptr, nullptr, nullptr, nullptr},
    {A(actionCross_Compiler_Configure), nullptr, "Cross Compiler Configure", nullptr, nullptr, nullptr, nullptr},
    {A(actionStart_Debugging), ":/images/rundebug.png", "Start Debugging", nullptr, "Start", nullptr, nullptr},
    {A(actionInterrupt), ":/images/suspend_co.png", "Interrupt", nullptr, nullptr, nullptr, nullptr},
    {A(actionContinue), ":/images/resume_co.png", "Continue", nullptr, nullptr, nullptr, nullptr},
    {A(actionStep_Over), ":/images/stepover_co.png", "Step Over", nullptr, nullptr, nullptr, nullptr},
    {A(actionSkip_All_Breakpoints), nullptr, "Skip All Breakpoints", nullptr, nullptr, nullptr, nullptr},
    {A(actionRemove_All_Breakpoints), nullptr, "Remove All Breakpoints", nullptr, nullptr, nullptr, nullptr},
    {A(actionStop_Debugging), ":/images/brkp_grp_disabled.png", "Disable Debugging", nullptr, nullptr, nullptr, nullptr},
    {A(actionVariable_View), nullptr, "Variable View", nullptr, nullptr, nullptr, nullptr},
    {A(actionStep_In), ":/images/stepinto_co.png", "Step In", nullptr, nullptr, nullptr, nullptr},
    {A(actionBuild_Library), nullptr, "Build Library", nullptr, nullptr, nullptr, nullptr},
    {A(actionClean_Library), nullptr, "Clean Library", nullptr, nullptr, nullptr, nullptr},
    {A(actionRun), ":/images/lrun_obj.png", "Run", nullptr, nullptr, nullptr, nullptr},
    {A(actionStep_Out), ":/images/stepreturn_co.png", "Step Out", nullptr, nullptr, nullptr, nullptr},
    {A(actionUser_Guide), nullptr, "User Guide", nullptr, nullptr, nullptr, nullptr},
    {A(actionCreator), nullptr, "Creator", nullptr, nullptr, nullptr, nullptr},
    {A(actionGenerate_Code), nullptr, "Generate Code", nullptr, nullptr, nullptr, nullptr},
    {A(actionSync), nullptr, "Sync", nullptr, nullptr, nullptr, "Uart Sync"},
    {A(actionConnect_Probe), nullptr, "Connect", nullptr, nullptr, nullptr, nullptr},
    {A(actionDisConnect_Probe), nullptr, "DisConnect", nullptr, nullptr, nullptr, nullptr},
    {A(actionProbe_Window), nullptr, "Probe Window", nullptr, nullptr, nullptr, nullptr},
    {A(actionDesignWindow), nullptr, "Design", nullptr, nullptr, nullptr, nullptr},
    {A(actionReset_Debugging), nullptr, "Reset Debugging", nullptr, nullptr, nullptr, nullptr},
    {A(actionLoad_Example), nullptr, "Load Example", nullptr, nullptr, nullptr, nullptr},
    {A(actionSerial_Port_Window), ":/images/serial_window.png", "Serial Port Window", nullptr, nullptr, nullptr, nullptr},
    {A(actionInstall_USB_Driver), nullptr, "Install USB Driver", nullptr, nullptr, nullptr, nullptr},
    {A(actionClose_File), ":/images/close_file.png", "Close", nullptr, nullptr, nullptr, "Close File"},
    {A(actionClose_All), ":/images/close_all.png", "Close All", nullptr, nullptr, nullptr, nullptr},
    {A(actionDebugger), ":/images/debug_view.png", "Debugger", nullptr, nullptr, nullptr, nullptr},
    {A(actionOutput_Window), ":/images/output_window.png", "Output Window", nullptr, nullptr, nullptr, nullptr},
    {A(actionFind_Replace_Window), ":/images/find_window.png", "Find/Replace Window", nullptr, nullptr, nullptr, nullptr},
    {A(actionWaveform_Window), ":/images/scatter-plot-16.png", "Waveform Window", nullptr, nullptr, nullptr, nullptr},
};
#undef A

// Looks the text up under the context "Tarvik", which has to match the context in the translation
// files. With no translation found, the text comes back as it was passed.
QString tr(const char* text)
{
    return QCoreApplication::translate("Tarvik", text);
}

// Makes a widget under its parent, which then owns it, and names it. W needs a constructor that
// takes just the parent. The name is set here because the slot connection at the end of setupUi
// goes by it.
template <typename W>
W* named(QWidget* parent, const char* name)
{
    W* w = new W(parent);
    w->setObjectName(name);
    return w;
}

// Passing the widget to the constructor installs the layout on it. A widget holds one layout, so
// further rows inside it are made without a widget and nested with addLayout.
QVBoxLayout* vbox(QWidget* on, const char* name)
{
    auto* l = new QVBoxLayout(on);
    l->setObjectName(name);
    return l;
}

// Keeps the style's side margins and drops the top and bottom ones.
void noVerticalMargins(QLayout* layout)
{
    // Margins not set by hand are read from the style through the layout's widget, so the layout
    // must already be installed. Margins of 9, 9, 9, 9 become 9, 0, 9, 0, and from then on they
    // are fixed values that no longer follow a change of style.
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(m.left(), 0, m.right(), 0);
}

// The horizontal counterpart of vbox, with the same rule of one installed layout per widget.
QHBoxLayout* hbox(QWidget* on, const char* name)
{
    auto* l = new QHBoxLayout(on);
    l->setObjectName(name);
    return l;
}

// A page of the info pane: a plain widget with a vertical layout.
QWidget* page(QTabWidget* tabs, const char* name, QVBoxLayout** layout, const char* layoutName)
{
    // The page is returned and its layout goes out through the pointer, straight into a member of
    // the form. The page is not a tab yet: the caller fills it and then calls addTab, and the
    // order of those calls decides the tab's position.
    QWidget* w = named<QWidget>(tabs, name);
    *layout = vbox(w, layoutName);
    (*layout)->setSpacing(6);
    // Has to follow vbox, since the side margins to keep are known once the layout sits on the
    // page.
    noVerticalMargins(*layout);
    return w;
}

// Shape and shadow together make the border that is drawn, so the caller has to choose both.
QFrame* frameOf(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow)
{
    QFrame* f = named<QFrame>(parent, name);
    f->setFrameShape(shape);
    f->setFrameShadow(shadow);
    return f;
}

} // namespace

// Call once on a new window, before other code touches the form's members. Actions come first
// because menus and tool bar store their pointers, widgets come before the texts put on them, and
// the slots are connected at the end.
void Ui_Tarvik::setupUi(QMainWindow* window)
{
    // A name the caller has already given to the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName("Tarvik");
    // Qt applies the modality when a window is shown, so it is set while the window is still being
    // built.
    window->setWindowModality(Qt::WindowModal);
    window->resize(1409, 672);
    QSizePolicy windowPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    windowPolicy.setHorizontalStretch(1);
    windowPolicy.setVerticalStretch(1);
    window->setSizePolicy(windowPolicy);
    window->setWindowIcon(QIcon(":/images/tarvik.png"));

    // The actions are children of the window, so it frees them, and findChildren reaches them:
    // Tarvik::on_actionNew_triggered collects the window's shortcuts that way. Texts and keys are
    // left to retranslateUi.
    for (const ActionRow& row : actionRows) {
        QAction* a = new QAction(window);
        a->setObjectName(row.name);
        if (row.icon) {
            QIcon icon;
            // The empty size lets Qt take the size from the image. One picture is given, for the
            // normal state; the look of a disabled action is derived from it.
            icon.addFile(row.icon, QSize(), QIcon::Normal, QIcon::Off);
            a->setIcon(icon);
        }
        // Stores the action in the member the row points to: for the first row this is actionNew =
        // a. The menus below and retranslateUi read the pointers back.
        this->*row.member = a;
    }

    // Central area.
    centralWidget = named<QWidget>(window, "centralWidget");
    // A base size counts in Qt only together with a size increment; it is not a minimum size.
    centralWidget->setBaseSize(600, 600);
    verticalLayout = vbox(centralWidget, "verticalLayout");
    // No gaps or margins here or in tarvikFrame's layout, so the splitter reaches the edges of the
    // central area.
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    tarvikFrame = named<QWidget>(centralWidget, "tarvikFrame");
    horizontalLayout_2 = hbox(tarvikFrame, "horizontalLayout_2");
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    // Holds four parts from top to bottom: files, info pane, command row and find row. A splitter
    // takes in a widget as soon as it is created as its child; the later addWidget calls put it at
    // the end, so their order is the order on screen.
    splitter = named<QSplitter>(tarvikFrame, "splitter");
    splitter->setOrientation(Qt::Vertical);

    fileFrame = frameOf(splitter, "fileFrame", QFrame::StyledPanel, QFrame::Sunken);
    fileFrame->setMidLineWidth(1);
    horizontalLayout_3 = hbox(fileFrame, "horizontalLayout_3");
    horizontalLayout_3->setSpacing(6);
    horizontalLayout_3->setContentsMargins(2, 2, 2, 2);
    // Tree on the left, editor tabs on the right, with a handle between them.
    splitter_2 = named<QSplitter>(fileFrame, "splitter_2");
    splitter_2->setOrientation(Qt::Horizontal);
    fileTree = named<QTreeWidget>(splitter_2, "fileTree");
    // With tracking on, the tree gets mouse moves while no button is held, which hover signals
    // such as itemEntered need.
    fileTree->setMouseTracking(true);
    // The small minimum width lets the user push the tree almost shut in favour of the editors.
    fileTree->setMinimumSize(20, 0);
    fileTree->setBaseSize(40, 0);
    fileTree->header()->setCascadingSectionResizes(true);
    fileTree->header()->setHighlightSections(true);
    fileTree->setHeaderHidden(true);  // no column is declared: no header to show
    fileTree->setTextElideMode(Qt::ElideLeft);  // a long folder path keeps its telling end in view
    splitter_2->addWidget(fileTree);
    // Starts without pages. Tarvik::showEditor adds an editor's page when it is first shown there
    // and closeTab takes it out again, so an editor can exist without a tab, and tab indexes are
    // not indexes into the list of editors.
    fileTabs = named<QTabWidget>(splitter_2, "fileTabs");
    splitter_2->addWidget(fileTabs);
    horizontalLayout_3->addWidget(splitter_2);
    splitter->addWidget(fileFrame);

    infoWidget = named<QWidget>(splitter, "infoWidget");
    horizontalLayout_4 = hbox(infoWidget, "horizontalLayout_4");
    noVerticalMargins(horizontalLayout_4);
    // Page positions are fixed by the order of the addTab calls: 0 output, 1 search, 2 project, 3
    // to 7 the tables, 8 assembly, 9 log. retranslateUi sets the titles by these numbers, so a
    // page put in between moves the later ones and needs its title at the same place in tabTitles.
    tabWidget = named<QTabWidget>(infoWidget, "tabWidget");

    logwindow = page(tabWidget, "logwindow", &verticalLayout_2, "verticalLayout_2");
    textBrowser = named<KTOutputPane>(logwindow, "textBrowser");
    verticalLayout_2->addWidget(textBrowser);
    // The empty title is a placeholder until retranslateUi runs; the same holds for the other
    // pages.
    tabWidget->addTab(logwindow, QString());

    searchWindow = page(tabWidget, "searchWindow", &verticalLayout_3, "verticalLayout_3");
    searchBrowser = named<QTextBrowser>(searchWindow, "searchBrowser");
    verticalLayout_3->addWidget(searchBrowser);
    // The input row is added after the browser and so stands below the results.
    searchWidget = named<QWidget>(searchWindow, "searchWidget");
    horizontalLayout_5 = hbox(searchWidget, "horizontalLayout_5");
    SearchLabel = named<QLabel>(searchWidget, "SearchLabel");
    horizontalLayout_5->addWidget(SearchLabel);
    searchLineEdit = named<QLineEdit>(searchWidget, "searchLineEdit");
    horizontalLayout_5->addWidget(searchLineEdit);
    verticalLayout_3->addWidget(searchWidget);
    tabWidget->addTab(searchWindow, QString());

    projectwindow = page(tabWidget, "projectwindow", &verticalLayout_4, "verticalLayout_4");
    // The modified flag of this editor's document counts as unsaved project text:
    // Tarvik::unappliedProjectFile tests it, and closing the window or reading a project then asks
    // the user. Code that fills the pane has to leave the flag as it should be read there.
    projEditor = named<QPlainTextEdit>(projectwindow, "projEditor");
    verticalLayout_4->addWidget(projEditor);
    tabWidget->addTab(projectwindow, QString());

    // Points at the form's members, not at widgets: the widgets do not exist yet, and the loop
    // below writes their addresses through these pointers.
    struct TablePage { QWidget** page; const char* pageName; QVBoxLayout** layout; const char* layoutName;
                       tableWindow** table; const char* tableName; };
    // The rows become tabs 3 to 7 in this order, matching "Variables" to "Flash" in tabTitles.
    const TablePage tables[] = {
        {&vtab, "vtab", &verticalLayout_5, "verticalLayout_5", &vartable, "vartable"},
        {&ctab, "ctab", &verticalLayout_6, "verticalLayout_6", &coretable, "coretable"},
        {&ptab, "ptab", &verticalLayout_7, "verticalLayout_7", &peritable, "peritable"},
        {&stab, "stab", &verticalLayout_8, "verticalLayout_8", &sramtable, "sramtable"},
        {&ftab, "ftab", &verticalLayout_9, "verticalLayout_9", &flashtable, "flashtable"},
    };
    // For the first row, page() makes vtab and sets verticalLayout_5 through t.layout, then
    // vartable is created inside vtab and added to that layout. The order matters, because the
    // table needs its page as parent and the layout pointer is valid only after page() returns.
    // The rows are const, but the members they point to are not.
    for (const TablePage& t : tables) {
        *t.page = page(tabWidget, t.pageName, t.layout, t.layoutName);
        *t.table = named<tableWindow>(*t.page, t.tableName);
        (*t.layout)->addWidget(*t.table);
        tabWidget->addTab(*t.page, QString());
    }

    assemblyWindow = page(tabWidget, "assemblyWindow", &verticalLayout_10, "verticalLayout_10");
    // Filled by Tarvik::setCurrentEditor with the project's listing for the current editor's file.
    assemblyBrowser = named<QTextBrowser>(assemblyWindow, "assemblyBrowser");
    verticalLayout_10->addWidget(assemblyBrowser);
    tabWidget->addTab(assemblyWindow, QString());

    statusWindow = page(tabWidget, "statusWindow", &verticalLayout_11, "verticalLayout_11");
    statusBrowser = named<KTLogPane>(statusWindow, "statusBrowser");
    verticalLayout_11->addWidget(statusBrowser);
    tabWidget->addTab(statusWindow, QString());

    horizontalLayout_4->addWidget(tabWidget);
    splitter->addWidget(infoWidget);

    CMDwidget = named<QWidget>(splitter, "CMDwidget");
    // The cap keeps this row one line high, so height gained by dragging the splitter or enlarging
    // the window goes to the parts above.
    CMDwidget->setMaximumHeight(20);
    horizontalLayout_6 = hbox(CMDwidget, "horizontalLayout_6");
    noVerticalMargins(horizontalLayout_6);
    // Made without a widget because CMDwidget already has horizontalLayout_6. The addLayout call
    // below nests it there and hands over its ownership.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setSpacing(6);
    label = named<QLabel>(CMDwidget, "label");
    label->setMaximumHeight(20);
    horizontalLayout->addWidget(label);
    lineEdit = named<QLineEdit>(CMDwidget, "lineEdit");
    lineEdit->setEnabled(true);
    lineEdit->setMaximumHeight(20);
    horizontalLayout->addWidget(lineEdit);
    mcuStateLabel = named<KTClickLabel>(CMDwidget, "mcuStateLabel");
    mcuStateLabel->setMouseTracking(true);
    // A label normally lets its parent show through; filling its own background makes a colour set
    // in its palette visible.
    mcuStateLabel->setAutoFillBackground(true);
    mcuStateLabel->setMaximumHeight(20);
    horizontalLayout->addWidget(mcuStateLabel);
    horizontalLayout_6->addLayout(horizontalLayout);
    splitter->addWidget(CMDwidget);

    findWindow = named<QWidget>(splitter, "findWindow");
    // Capped like the command row, so the find row stays one line high too.
    findWindow->setMaximumHeight(20);
    horizontalLayout_7 = hbox(findWindow, "horizontalLayout_7");
    noVerticalMargins(horizontalLayout_7);
    horizontalLayout_8 = new QHBoxLayout();
    horizontalLayout_8->setObjectName("horizontalLayout_8");
    findLabel = named<QLabel>(findWindow, "findLabel");
    findEdit = named<QLineEdit>(findWindow, "findEdit");
    replaceButton = named<QRadioButton>(findWindow, "replaceButton");
    replaceButton->setChecked(false);
    replaceEdit = named<QLineEdit>(findWindow, "replaceEdit");
    findNextButton = named<QPushButton>(findWindow, "findNextButton");
    findPrevButton = named<QPushButton>(findWindow, "findPrevButton");
    // The element type is written out because the widgets have different classes, from which a
    // bare brace list could not deduce a common type. The order of the list is the order from left
    // to right.
    for (QWidget* w : std::initializer_list<QWidget*>{findLabel, findEdit, replaceButton, replaceEdit,
                                                      findNextButton, findPrevButton}) {
        w->setMaximumHeight(20);
        horizontalLayout_8->addWidget(w);
    }
    horizontalLayout_7->addLayout(horizontalLayout_8);
    splitter->addWidget(findWindow);

    horizontalLayout_2->addWidget(splitter);
    verticalLayout->addWidget(tarvikFrame);
    // The window takes ownership of the central widget here.
    window->setCentralWidget(centralWidget);

    // Menus, tool bar and status bar.
    menuBar = new QMenuBar(window);
    menuBar->setObjectName("menuBar");
    // A starting size only: once the bar belongs to the main window, the window's own layout
    // places it.
    menuBar->setGeometry(QRect(0, 0, 1409, 21));
    menuFile = new QMenu(menuBar);
    menuFile->setObjectName("menuFile");
    menuEdit = new QMenu(menuBar);
    menuEdit->setObjectName("menuEdit");
    menuProject = new QMenu(menuBar);
    menuProject->setObjectName("menuProject");
    menuDebug = new QMenu(menuBar);
    menuDebug->setObjectName("menuDebug");
    // The menu starts disabled. This acts on the menu and its entry in the menu bar; its actions
    // are shared with the tool bar and keep their own enabled state, so disabling the menu does
    // not grey out the buttons.
    menuDebug->setEnabled(false);
    menuDesign = new QMenu(menuBar);
    menuDesign->setObjectName("menuDesign");
    menuTool = new QMenu(menuBar);
    menuTool->setObjectName("menuTool");
    menuWindow = new QMenu(menuBar);
    menuWindow->setObjectName("menuWindow");
    menuHelp = new QMenu(menuBar);
    menuHelp->setObjectName("menuHelp");
    window->setMenuBar(menuBar);

    mainToolBar = new QToolBar(window);
    // QMainWindow's saveState and restoreState tell tool bars and docks apart by object name, so
    // these names must stay unique for a stored layout to fit.
    mainToolBar->setObjectName("mainToolBar");
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);
    statusBar = new QStatusBar(window);
    statusBar->setObjectName("statusBar");
    // The status tips of the actions appear in this bar, as do short messages such as the "New
    // File" one from Tarvik::on_actionNew_triggered.
    window->setStatusBar(statusBar);

    // Docks.
    dockWidget = new QDockWidget(window);
    dockWidget->setObjectName("dockWidget");
    // Narrow enough that the window with its docks fits a 1600-pixel screen.
    dockWidget->setMinimumSize(300, 286);
    dockWidget->setFloating(false);
    dockWidget->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                            QDockWidget::DockWidgetFloatable);
    // This dock may float but can be docked on the right side alone; the two docks after it have
    // no such limit.
    dockWidget->setAllowedAreas(Qt::RightDockWidgetArea);
    dockwindow = named<QWidget>(dockWidget, "dockwindow");
    verticalLayout_12 = vbox(dockwindow, "verticalLayout_12");
    frame_2 = frameOf(dockwindow, "frame_2", QFrame::WinPanel, QFrame::Sunken);
    verticalLayout_13 = vbox(frame_2, "verticalLayout_13");
    sportwindow = named<Console>(frame_2, "sportwindow");
    verticalLayout_13->addWidget(sportwindow);
    // A nested row without a widget of its own, like the two rows after it, because frame_2
    // already carries verticalLayout_13.
    horizontalLayout_9 = new QHBoxLayout();
    horizontalLayout_9->setObjectName("horizontalLayout_9");
    horizontalLayout_9->setSpacing(10);
    horizontalLayout_9->setContentsMargins(10, 10, 10, 10);
    sportconfbtn = named<QPushButton>(frame_2, "sportconfbtn");
    sportconbtn = named<QPushButton>(frame_2, "sportconbtn");
    sportdisconbtn = named<QPushButton>(frame_2, "sportdisconbtn");
    sportsyncbtn = named<QPushButton>(frame_2, "sportsyncbtn");
    useDebugInterface = named<QCheckBox>(frame_2, "useDebugInterface");
    useDebugInterface->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{sportconfbtn, sportconbtn, sportdisconbtn, sportsyncbtn,
                                                      useDebugInterface})
        horizontalLayout_9->addWidget(w);
    verticalLayout_13->addLayout(horizontalLayout_9);
    horizontalLayout_10 = new QHBoxLayout();
    horizontalLayout_10->setObjectName("horizontalLayout_10");
    // The expanding spacer takes the free width to the left and so pushes the label to the right
    // edge. The layout owns the spacer once it is added.
    horizontalSpacer = new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_10->addItem(horizontalSpacer);
    label_1 = named<QLabel>(frame_2, "label_1");
    label_1->setMinimumHeight(20);
    horizontalLayout_10->addWidget(label_1);
    verticalLayout_13->addLayout(horizontalLayout_10);
    horizontalLayout_11 = new QHBoxLayout();
    horizontalLayout_11->setObjectName("horizontalLayout_11");
    // The same arrangement as the row above, so the status text lines up on the right below its
    // caption.
    horizontalSpacer_2 = new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout_11->addItem(horizontalSpacer_2);
    sportstatus = named<QLabel>(frame_2, "sportstatus");
    sportstatus->setMinimumHeight(20);
    horizontalLayout_11->addWidget(sportstatus);
    verticalLayout_13->addLayout(horizontalLayout_11);
    // Stretches downwards and takes up spare height below the status rows.
    verticalSpacer = new QSpacerItem(60, 10, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_13->addItem(verticalSpacer);
    verticalLayout_12->addWidget(frame_2);
    dockWidget->setWidget(dockwindow);
    // The docks go to the same area in turn and are not tabbed, so they stand one below the other:
    // serial port, probe, waveform.
    window->addDockWidget(Qt::RightDockWidgetArea, dockWidget);

    dockWidget_2 = new QDockWidget(window);
    dockWidget_2->setObjectName("dockWidget_2");
    dockWidgetContents = named<QWidget>(dockWidget_2, "dockWidgetContents");
    verticalLayout_14 = vbox(dockWidgetContents, "verticalLayout_14");
    frame = frameOf(dockWidgetContents, "frame", QFrame::WinPanel, QFrame::Sunken);
    verticalLayout_15 = vbox(frame, "verticalLayout_15");
    probeWindow = named<KTDebugMon>(frame, "probeWindow");
    verticalLayout_15->addWidget(probeWindow);
    verticalLayout_14->addWidget(frame);
    dockWidget_2->setWidget(dockWidgetContents);
    window->addDockWidget(Qt::RightDockWidgetArea, dockWidget_2);

    dockWidget_3 = new QDockWidget(window);
    dockWidget_3->setObjectName("dockWidget_3");
    dockWidgetContents_2 = named<QWidget>(dockWidget_3, "dockWidgetContents_2");
    verticalLayout_16 = vbox(dockWidgetContents_2, "verticalLayout_16");
    frame_3 = frameOf(dockWidgetContents_2, "frame_3", QFrame::StyledPanel, QFrame::Raised);
    verticalLayout_17 = vbox(frame_3, "verticalLayout_17");
    waveformWindow = named<KTWaveform>(frame_3, "waveformWindow");
    verticalLayout_17->addWidget(waveformWindow);
    verticalLayout_16->addWidget(frame_3);
    dockWidget_3->setWidget(dockWidgetContents_2);
    window->addDockWidget(Qt::RightDockWidgetArea, dockWidget_3);

    // Sets the order of the menu bar. The menus have no titles yet; setTitle in retranslateUi
    // changes these same menu actions, so the bar follows.
    for (QMenu* m : {menuFile, menuEdit, menuProject, menuDebug, menuDesign, menuTool, menuWindow, menuHelp})
        menuBar->addAction(m->menuAction());

    // The menus and the tool bar refer to the same action objects and do not own them. Changing an
    // action's text, icon or enabled state therefore shows in both places at once.
    menuFile->addActions({actionNew, actionOpen_File, actionClose_File, actionClose_All});
    menuFile->addSeparator();
    menuFile->addActions({actionSave, actionSave_As, actionSave_All});
    menuFile->addSeparator();
    menuFile->addAction(actionExit);

    menuEdit->addActions({actionUndo, actionRedo});
    menuEdit->addSeparator();
    menuEdit->addActions({actionCut, actionCopy, actionPaste, actionClear});
    menuEdit->addSeparator();
    menuEdit->addActions({actionDelete, actionSelect_All});
    menuEdit->addSeparator();
    menuEdit->addActions({actionFind_Word, actionFind_Next, actionFind_Previous});
    menuEdit->addSeparator();

    menuProject->addActions({actionNew_Project, actionOpen_Project, actionSave_Project});
    menuProject->addSeparator();
    menuProject->addActions({actionBuild, actionBuild_Configuration, actionBuild_Debug, actionClean,
                             actionBuild_Library, actionClean_Library});
    menuProject->addSeparator();
    menuProject->addAction(actionRun);

    menuDebug->addActions({actionStart_Debugging, actionStop_Debugging, actionInterrupt, actionContinue,
                           actionStep_Over, actionStep_In, actionStep_Out});
    menuDebug->addSeparator();
    menuDebug->addActions({actionSkip_All_Breakpoints, actionRemove_All_Breakpoints});
    menuDebug->addSeparator();
    menuDebug->addAction(actionReset_Debugging);

    menuDesign->addActions({actionCreator, actionGenerate_Code});
    menuTool->addActions({actionCross_Compiler_Configure, actionUpload, actionDebugger});
    menuWindow->addActions({actionDesignWindow, actionSerial_Port_Window, actionProbe_Window,
                            actionWaveform_Window, actionOutput_Window, actionFind_Replace_Window});
    menuHelp->addActions({actionAboutTarvik, actionUser_Guide});

    // A second way to actions that mostly stand in a menu too. The order here is that of the
    // buttons and is independent of the menus.
    mainToolBar->addActions({actionStart_Debugging, actionInterrupt, actionStop_Debugging, actionContinue,
                             actionStep_Over, actionStep_In, actionStep_Out});
    mainToolBar->addSeparator();
    mainToolBar->addActions({actionOpen_Project, actionOpen_File, actionSave, actionSave_All, actionClose_File,
                             actionClose_All});
    mainToolBar->addSeparator();
    mainToolBar->addActions({actionBuild, actionUpload, actionRun});
    mainToolBar->addSeparator();
    mainToolBar->addActions({actionBuild_Debug, actionDebugger});
    mainToolBar->addSeparator();
    mainToolBar->addActions({actionSerial_Port_Configure, actionOutput_Window, actionFind_Replace_Window,
                             actionSerial_Port_Window, actionWaveform_Window});
    mainToolBar->addSeparator();

    // Needs the actions, pages, menus and docks made above, as it reads their members without
    // testing them.
    retranslateUi(window);

    // With no file open the index is -1, for which QTabWidget::widget gives null;
    // Tarvik::on_actionClose_File_triggered tests for that.
    fileTabs->setCurrentIndex(-1);
    // The info pane opens on its first page, the application output.
    tabWidget->setCurrentIndex(0);

    // Connects slots of the window named on_object_signal to its child objects:
    // on_actionNew_triggered gets the triggered signal of the action named "actionNew". Renaming a
    // member in actionRows renames the object, and the slot then loses its connection without a
    // compile error. As the last step, it sees every named child, and the changes made during
    // set-up run none of the slots it connects.
    QMetaObject::connectSlotsByName(window);
}

// Creates nothing and sets texts anew, so it can run again after a change of language, but only
// after setupUi. A second run also puts texts that change at run time back to their first value,
// such as those of mcuStateLabel and sportstatus.
void Ui_Tarvik::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(tr("Tarvik"));
    for (const ActionRow& row : actionRows) {
        QAction* a = this->*row.member;
        a->setText(tr(row.text));
        // Optional texts are set only when the row has them, so Qt's defaults stay otherwise. The
        // action that reads "Start Debugging" in the menu gets the shorter "Start" for its button.
        if (row.iconText)
            a->setIconText(tr(row.iconText));
        if (row.statusTip)
            a->setStatusTip(tr(row.statusTip));
        if (row.toolTip)
            a->setToolTip(tr(row.toolTip));
        // The key text goes through the translation too, so a language can have its own keys. The
        // four rows with a key keep Qt's default window-wide context, by which
        // Tarvik::on_actionNew_triggered picks the actions it adds to a new editor's own window.
        if (row.shortcut)
            a->setShortcut(QKeySequence(tr(row.shortcut)));
    }
    // The Edit actions show the keys the editor itself answers to. The keys
    // stay with the widget that has the focus (an editor, a line edit), so
    // these shortcuts act only inside their menu.
    const QPair<QAction*, QKeySequence::StandardKey> editKeys[] = {
        {actionUndo, QKeySequence::Undo},   {actionRedo, QKeySequence::Redo},
        {actionCut, QKeySequence::Cut},     {actionCopy, QKeySequence::Copy},
        {actionPaste, QKeySequence::Paste}, {actionDelete, QKeySequence::Delete},
        {actionSelect_All, QKeySequence::SelectAll}};
    for (const auto& key : editKeys) {
        // Takes all the key combinations the platform binds to the operation, which can be more
        // than one, and replaces those set before.
        key.first->setShortcuts(key.second);
        // This context also keeps the Edit actions out of the set that
        // Tarvik::on_actionNew_triggered hands to a new editor window, as it takes window-wide
        // shortcuts alone.
        key.first->setShortcutContext(Qt::WidgetShortcut);
    }

    // In the order in which setupUi adds the pages: title 3, "Variables", lands on vtab, the first
    // page of the table loop, and title 8 on assemblyWindow.
    const char* const tabTitles[] = {"Application Output", "Search", "Project", "Variables", "Core Registers",
                                     "Module Registers", "SRAM", "Flash", "Assembly", "Tarvik Log"};
    // The bound is written out, so it has to grow with tabTitles and the pages: a bound too small
    // leaves the last page untitled, one too large reads past the array.
    for (int i = 0; i < 10; ++i)
        tabWidget->setTabText(i, tr(tabTitles[i]));

    SearchLabel->setText(tr("Search: "));
    label->setText(tr("CMD:"));
    mcuStateLabel->setToolTip(QString());
    mcuStateLabel->setText(tr("MCU Disconnected"));
    findLabel->setText(tr("Find:"));
    replaceButton->setText(tr("Replace:"));
    findNextButton->setText(tr("Next"));
    findPrevButton->setText(tr("Previous"));

    menuFile->setTitle(tr("File"));
    menuEdit->setTitle(tr("Edit"));
    menuProject->setTitle(tr("Project"));
    menuDebug->setTitle(tr("Debug"));
    menuDesign->setTitle(tr("Design"));
    menuTool->setTitle(tr("Tool"));
    menuWindow->setTitle(tr("Window"));
    menuHelp->setTitle(tr("Help"));

    // A dock's title also names it in the main window's context menu, where the user shows or
    // hides docks.
    dockWidget->setWindowTitle(tr("Serial Port Window"));
    sportconfbtn->setText(tr("Configure"));
    sportconbtn->setText(tr("Connect"));
    sportdisconbtn->setText(tr("Disconnect"));
    sportsyncbtn->setText(tr("Sync"));
    useDebugInterface->setText(tr("Use Debug Interface"));
    label_1->setText(tr("Serial Port Status: "));
    // Empty until a status is written to it; the caption beside it is label_1.
    sportstatus->setText(QString());
    dockWidget_2->setWindowTitle(tr("Probe Window"));
    dockWidget_3->setWindowTitle(tr("Waveform Window"));
}
