// The ways a file reaches the main window (File > New then Save As, the
// file tree, File > Open of a file the tree opened, another program writing
// it, another window of the same project saving it), each followed by the
// user's edit, Undo, Save, Exit, Build Debug and a halt on the simulated
// MCU, in a project as New Project writes it, driven by keys, menu actions
// and the tree's double click. What is checked: Undo never reaches past the
// text as read or saved, nothing is written without the user's word, each
// write keeps the version it replaces, and the lines a build and a halt give
// stand on the text the tab shows.
#include <QtTest>

#include <QClipboard>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

#include "kteditor.h"
#include "qcodeeditor.h"
#include "simroad.h"
#include "testshard.h"

namespace {

const char* const Program = "#include \"rtlib2.h\"\n"
                            "\n" SIMROAD_COUNT_AND_ADD
                            "\n"
                            "int main(void)\n"
                            "{\n"
                            "    while (1) {\n"
                            "        total = add(total, 2);\n"
                            "        puts0(\"x\");\n"
                            "        delay(100);\n"
                            "    }\n"
                            "}\n";

// The lines another program or window puts above the program: every line
// of the old text stands two lines lower, and a header not open yet is
// included (reading the file again opens it).
const char* const MovingLines = "/* counts by two, for ever */\n#include \"conf9.h\"\n";

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// What every backup of the file holds.
QList<QByteArray> backupsOf(const QString& path)
{
    QList<QByteArray> kept;
    const QFileInfo file(path);
    for (const QFileInfo& b : QDir(file.absolutePath()).entryInfoList({file.fileName() + ".backup*"}, QDir::Files))
        kept << bytesOf(b.filePath());
    return kept;
}

QStringList treeRows(QTreeWidget* tree)
{
    QStringList rows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        rows << (*it)->text(0);
    return rows;
}

QString lineOfText(const QString& text, int line)
{
    return text.split('\n').value(line - 1).trimmed();
}

// Stands in for the user: file dialogs take the next path queued, "Save
// Changes" the next answer queued (Cancel when none), the upload's reset
// request presses the simulated MCU's reset button; every box is recorded.
class User : public PromptAnswerer
{
public:
    explicit User(std::function<void()> reset) : press(std::move(reset)), previous(Prompts::answerer())
    {
        Prompts::setAnswerer(this);
    }
    ~User() override { Prompts::setAnswerer(previous); }
    QVariant answer(const PromptRecord& prompt) override
    {
        if (prompt.kind != PromptRecord::Box)
            return paths.isEmpty() ? QString() : paths.takeFirst();
        boxes << prompt.title + ": " + prompt.text + " " + prompt.informativeText;
        if (prompt.title == "Save Changes")
            return int(saveChanges.isEmpty() ? QMessageBox::Cancel : saveChanges.takeFirst());
        if (prompt.title == "reset MCU") {
            press();
            McuPeer::spin(300);
        }
        return int(prompt.defaultButton != QMessageBox::NoButton ? prompt.defaultButton : QMessageBox::Ok);
    }
    QStringList paths;
    QList<QMessageBox::StandardButton> saveChanges;
    QStringList boxes;

private:
    std::function<void()> press;
    PromptAnswerer* previous;
};

// A window finds its installation from the current folder, which a
// project of another window may have changed.
struct AtInstallation
{
    AtInstallation() { QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin"); }
};

// A window of the program, shown, as the user has it.
struct Window : AtInstallation
{
    Tarvik w{qApp};
    Window()
    {
        w.disableLogOutput();
        w.resize(1000, 800);
        w.show();
    }
    QString output() const { return w.ui->textBrowser->toPlainText(); }
    // The double click on the file's row in the file tree.
    KTEditor* openFromTree(const QString& name)
    {
        const QList<QTreeWidgetItem*> rows =
            w.ui->fileTree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        if (rows.size() != 1)
            return nullptr;
        w.ui->fileTree->scrollToItem(rows.first());
        const QPoint at = w.ui->fileTree->visualItemRect(rows.first()).center();
        // A double click: the first click's press and release, then the second's.
        QTest::mouseClick(w.ui->fileTree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(w.ui->fileTree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return qobject_cast<KTEditor*>(w.ui->fileTabs->currentWidget());
    }
    // Open Project of the project in the folder, then the file's row in the tree.
    KTEditor* openProjectFile(User& user, const QString& dir, const QString& name)
    {
        user.paths << dir + "/" + QFileInfo(dir).fileName() + ".tvk";
        w.ui->actionOpen_Project->trigger();
        return openFromTree(name);
    }
    void typed(const QString& line)
    {
        w.ui->lineEdit->setText(line);
        QTest::keyClick(w.ui->lineEdit, Qt::Key_Return);
    }
    void click(QAction* action) { QTest::mouseClick(w.ui->mainToolBar->widgetForAction(action), Qt::LeftButton); }
};

// A key in an editor, its window the active one (where its shortcuts act).
void keys(KTEditor* e, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* window = e->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QTest::qWaitForWindowActive(window);
    }
    e->codeEditor()->setFocus();
    QTest::keyClick(e->codeEditor(), key, modifiers);
}
struct DebugSession;

// Text pasted at the start of an editor's text (one step for Undo).
void pasteAtStart(KTEditor* e, const QString& text)
{
    keys(e, Qt::Key_Home, Qt::ControlModifier);
    QApplication::clipboard()->setText(text);
    keys(e, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

class TestSimFileViews : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    int projects = 0;

    // New Project in a folder of its own; its folder, empty when it failed.
    QString newProject(Tarvik& w)
    {
        const QString name = QString("views%1").arg(++projects);
        if (!simroad::newProject(w, tmp.path() + "/" + name, name, "T4", Program))
            return QString();
        return w.project->getPath();
    }

    // A debug session on a new project; false when it did not start.
    bool started(DebugSession& session);

private slots:
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void editUndoSaveExit_data();
    void editUndoSaveExit();
    void haltOnTheShownLine_data();
    void haltOnTheShownLine();
    void haltWhileAnotherWrites_data();
    void haltWhileAnotherWrites();
    void breakpointsAcrossReRead_data();
    void breakpointsAcrossReRead();
};

namespace {

// The lines of info b, as "file:line en|dis" each.
QStringList infoB(Window& one)
{
    one.w.ui->textBrowser->clear();
    one.typed("info b");
    QStringList listed;
    for (const QString& row : one.output().split('\n')) {
        const QStringList fields = row.trimmed().split('\t');
        if (fields.size() == 3)
            listed << QFileInfo(fields.at(1)).fileName() + " " + fields.at(2);
    }
    return listed;
}

// Another program writes main.c with lines on top; another window of the
// project does so with keys and Save, then runs Build Debug.
void writeAbove(User& user, const QString& dir, bool window)
{
    const QString main = dir + "/main.c";
    writeBytes(dir + "/conf9.h", "#define PUMP_RATE 7\n");
    const QByteArray moved = MovingLines + bytesOf(main);
    if (!window) {
        writeBytes(main, moved);
        return;
    }
    Window second;
    KTEditor* other = second.openProjectFile(user, dir, "main.c");
    QVERIFY(other);
    pasteAtStart(other, MovingLines);
    keys(other, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(bytesOf(main), moved);
    second.w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(second.w);
    QVERIFY2(second.w.project->latestReading().debugTablesValid, qPrintable(second.output().right(2000)));
    second.w.ui->actionExit->trigger();
}

// A debug session as the user starts it, in a project as New Project
// writes it: main.c opened with File > Open, Build Debug, the simulated MCU
// connected, the program uploaded, the Debugger on and a breakpoint typed
// on the call line.
struct DebugSession
{
    const int tech = SimTechnology::names().indexOf("T4");
    SimMcuPersona sim{tech, SimMcuPersona::romGenerationOf(tech)};
    McuPeer peer;
    User user{[this] { sim.pressReset(); }};
    Window one;
    Tarvik& w = one.w;
    KTEditor* tab = nullptr;
    QString dir;
    QString main;   // its main.c
    const int callLine = simroad::lineOf(QString::fromLatin1(Program), "total = add(total, 2);");

    ~DebugSession() { w.on_actionDisconnect_triggered(); }
    void start(const QString& project)
    {
        dir = project;
        main = dir + "/main.c";
        QVERIFY(!dir.isEmpty());
        user.paths << main;
        w.ui->actionOpen_File->trigger();
        tab = w.findEditor(main);
        QVERIFY(tab);
        w.ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(w);
        QVERIFY2(w.project->latestReading().debugTablesValid, qPrintable(one.output().right(2000)));
        QVERIFY(simroad::connectToSim(w, peer, sim, 19200));
        upload();
        one.typed("b main.c:" + QString::number(callLine));
    }
    // Upload, then the Debugger on.
    void upload()
    {
        const QString failed = simroad::uploadOnce(w);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        if (!w.ui->menuDebug->isEnabled())
            w.ui->actionDebugger->trigger();
        QVERIFY2(QTest::qWaitFor([&] { return w.mcuState == 3 && w.ui->actionStart_Debugging->isEnabled(); }, 30000),
                 qPrintable(one.output().right(2000)));
    }
    // The action pressed on the tool bar; false when no halt followed.
    bool haltAfter(QAction* action)
    {
        const int before = sim.mcu.debugHalts;
        one.click(action);
        return QTest::qWaitFor([&] { return sim.mcu.debugHalts > before && w.mcuState == 3 && w.busy.debugOps == 0
                                           && w.ui->actionStep_In->isEnabled(); },
                               30000);
    }
};

} // namespace

void TestSimFileViews::editUndoSaveExit_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("File > New, paste, Save As, its window left open") << "new";
    QTest::newRow("File > New, paste, Save As over the file of an open tab") << "new over tab";
    QTest::newRow("the tree") << "tree";
    QTest::newRow("the tree, then File > Open of the same file") << "open";
    QTest::newRow("another program writes it, then Build Debug") << "program";
    QTest::newRow("another window of the project saves it, then Build Debug") << "window";
}

// The file reaches a tab; Undo stops at its text; an edit saved and undone
// is written at Exit only with the user's word, and each write keeps the
// version it replaces, beside a backup that was there before.
void TestSimFileViews::editUndoSaveExit()
{
    QFETCH(QString, way);
    User user([] {});
    auto first = std::make_unique<Window>();
    Tarvik& w = first->w;
    const QString dir = newProject(w);
    QVERIFY2(!dir.isEmpty(), qPrintable(user.boxes.join('\n') + first->output()));
    const QString file = dir + "/note9.h";
    const QByteArray text = "#define PUMP_RATE 7\n#define PUMP_GAIN 3\n";
    writeBytes(file + ".backup", "an older note\n");

    KTEditor* tab = nullptr;
    if (way.startsWith("new")) {
        if (way == "new over tab") {
            writeBytes(file, "#define OLD 1\n");
            w.ui->actionSave_Project->trigger();
            QVERIFY(first->openFromTree("note9.h"));
        }
        w.ui->actionNew->trigger();
        KTEditor* window = w.editors.last();
        QVERIFY(window->isVisible());
        pasteAtStart(window, QString::fromLatin1(text));
        QCOMPARE(window->text(), QString::fromLatin1(text));
        user.paths << file;
        keys(window, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(bytesOf(file), text);
        w.ui->actionSave_Project->trigger();
        tab = first->openFromTree("note9.h");
        QVERIFY2(tab, qPrintable(treeRows(w.ui->fileTree).join(' ')));
    } else {
        writeBytes(file, way == "program" || way == "window" ? QByteArray("#define OLD 1\n") : text);
        w.ui->actionSave_Project->trigger();
        tab = first->openFromTree("note9.h");
        QVERIFY(tab);
        if (way == "open") {
            user.paths << file;
            w.ui->actionOpen_File->trigger();
            QCOMPARE(w.ui->fileTabs->count(), 1);
            QCOMPARE(qobject_cast<KTEditor*>(w.ui->fileTabs->currentWidget()), tab);
        } else if (way == "program") {
            writeBytes(file, text);
        } else if (way == "window") {
            Window second;
            KTEditor* other = second.openProjectFile(user, dir, "note9.h");
            QVERIFY(other);
            keys(other, Qt::Key_A, Qt::ControlModifier);
            QApplication::clipboard()->setText(QString::fromLatin1(text));
            keys(other, Qt::Key_V, Qt::ControlModifier);
            keys(other, Qt::Key_S, Qt::AltModifier);
            QCOMPARE(bytesOf(file), text);
            second.w.ui->actionExit->trigger();
            QVERIFY(!second.w.isVisible());
        }
        if (way == "program" || way == "window") {
            w.ui->actionBuild_Debug->trigger();
            simroad::waitForBuild(w);
        }
    }
    QVERIFY(tab);
    QCOMPARE(tab->getFileName(), file);
    // One document holds the file's text in this window.
    QCOMPARE(std::count_if(w.editors.cbegin(), w.editors.cend(),
                           [&file](const KTEditor* e) { return e->getFileName() == file; }),
             1);
    QCOMPARE(tab->text(), QString::fromLatin1(text));
    QVERIFY(!tab->isModified());

    // Undo stops at the text as read or saved.
    keys(tab, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(tab->text(), QString::fromLatin1(text));
    QVERIFY(!tab->isModified());

    // An edit saved, then undone: the tab holds the file's old text, modified.
    user.boxes.clear();
    pasteAtStart(tab, "// pump\n");
    keys(tab, Qt::Key_S, Qt::AltModifier);
    const QByteArray saved = "// pump\n" + text;
    QCOMPARE(bytesOf(file), saved);
    QVERIFY2(user.boxes.isEmpty(), qPrintable(user.boxes.join('\n')));
    keys(tab, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(tab->text(), QString::fromLatin1(text));
    QVERIFY(tab->isModified());

    // Exit asks; Cancel keeps the window and the file.
    w.ui->actionExit->trigger();
    QCOMPARE(user.boxes.filter("Save Changes").size(), 1);
    QVERIFY(user.boxes.last().contains(file));
    QVERIFY(w.isVisible());
    QCOMPARE(bytesOf(file), saved);

    // Save: the undone text is written, and every version the writes
    // replaced is kept, the backup that was there before too.
    user.saveChanges << QMessageBox::Save;
    w.ui->actionExit->trigger();
    QVERIFY(!w.isVisible());
    QCOMPARE(bytesOf(file), text);
    const QList<QByteArray> kept = backupsOf(file);
    QVERIFY2(kept.contains("an older note\n") && kept.contains(text) && kept.contains(saved),
             qPrintable(QString::fromLatin1(kept.join("|"))));
}

void TestSimFileViews::haltOnTheShownLine_data()
{
    QTest::addColumn<QString>("writer");   // who writes main.c while its tab is open
    QTest::addColumn<bool>("edited");      // the tab holds changes not saved then
    QTest::newRow("another program, the tab unchanged") << "program" << false;
    QTest::newRow("another window, the tab unchanged") << "window" << false;
    QTest::newRow("another program, the tab edited") << "program" << true;
    QTest::newRow("another window saves and builds, this one uploads") << "window builds" << false;
    QTest::newRow("another window saves and builds, this one closed and opened again")
        << "window builds, reopened" << false;
}

// main.c is written anew while its tab is open; Build Debug (this window's
// or another's), Upload, a breakpoint typed on the new text's call line,
// Start Debugging and Step In: the bar stands on the line whose text the
// tab shows is the line built (the call, then the body of add), or, with
// changes not saved in the tab, one output line says the file on disk
// differs and no bar stands on the tab's other text. The lines put above
// the program change no code, so both builds write the same image bytes:
// only the record of the build that wrote the image last knows where its
// lines are.
void TestSimFileViews::haltOnTheShownLine()
{
    QFETCH(QString, writer);
    QFETCH(bool, edited);
    const int tech = SimTechnology::names().indexOf("T4");
    SimMcuPersona sim(tech, SimMcuPersona::romGenerationOf(tech));
    McuPeer peer;
    User user([&sim] { sim.pressReset(); });
    auto one = std::make_unique<Window>();
    const QString dir = newProject(one->w);
    QVERIFY(!dir.isEmpty());
    const QString main = dir + "/main.c";
    user.paths << main;
    one->w.ui->actionOpen_File->trigger();
    KTEditor* tab = one->w.findEditor(main);
    QVERIFY(tab);
    QCOMPARE(tab->text(), QString::fromLatin1(Program));
    // A first Build Debug of the text as the tab shows it.
    one->w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(one->w);
    QVERIFY2(one->w.project->latestReading().debugTablesValid, qPrintable(one->output().right(2000)));
    const QByteArray firstImage = bytesOf(dir + "/debug/" + QFileInfo(dir).fileName() + ".bin");
    if (edited)
        pasteAtStart(tab, "// mine\n");
    const bool reopened = writer.endsWith("reopened");
    if (reopened) {
        one->w.ui->actionExit->trigger();
        QVERIFY(!one->w.isVisible());
        one.reset();
    }

    writeBytes(dir + "/conf9.h", "#define PUMP_RATE 7\n");
    const QByteArray moved = MovingLines + QByteArray(Program);
    if (writer == "program") {
        writeBytes(main, moved);
    } else {
        Window second;
        KTEditor* other = second.openProjectFile(user, dir, "main.c");
        QVERIFY(other);
        pasteAtStart(other, MovingLines);
        keys(other, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(bytesOf(main), moved);
        if (writer.startsWith("window builds")) {
            second.w.ui->actionBuild_Debug->trigger();
            simroad::waitForBuild(second.w);
            QVERIFY2(second.w.project->latestReading().debugTablesValid, qPrintable(second.output().right(2000)));
            QCOMPARE(bytesOf(dir + "/debug/" + QFileInfo(dir).fileName() + ".bin"), firstImage);
        }
        second.w.ui->actionExit->trigger();
    }
    if (reopened) {
        one = std::make_unique<Window>();
        tab = one->openProjectFile(user, dir, "main.c");
        QVERIFY(tab);
    }
    Tarvik& w = one->w;
    const simroad::DisconnectAtEnd disconnect{w};

    // The build asks about the tab's changes: they stay in the tab, unsaved.
    const QString differs = main + " on disk differs from the text in its tab";
    if (!writer.startsWith("window builds")) {
        user.saveChanges << QMessageBox::Discard;
        w.ui->textBrowser->clear();
        w.ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(w);
        QVERIFY2(w.project->latestReading().debugTablesValid, qPrintable(one->output().right(2000)));
        QCOMPARE(bytesOf(main), moved);
        QCOMPARE(tab->text() == QString::fromLatin1(moved), !edited);
        QCOMPARE(tab->isModified(), edited);
        QCOMPARE(one->output().count(differs), edited ? 1 : 0);
        w.ui->textBrowser->clear();
    }

    QVERIFY(simroad::connectToSim(w, peer, sim, 19200));
    const QString failed = simroad::uploadOnce(w);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(tab->text() == QString::fromLatin1(moved), !edited);
    w.ui->actionDebugger->trigger();
    QVERIFY2(QTest::qWaitFor([&] { return w.mcuState == 3 && w.ui->actionStart_Debugging->isEnabled(); }, 30000),
             qPrintable(one->output().right(2000)));
    // The program on the MCU is debugged with the record of the build
    // that wrote its image, whose sources are those on disk.
    QVERIFY2(!one->output().contains("changed since the Build Debug"), qPrintable(one->output()));

    // The call line of the text built, typed as a breakpoint.
    const QString built = QString::fromLatin1(moved);
    const int callLine = simroad::lineOf(built, "total = add(total, 2);");
    one->typed("b main.c:" + QString::number(callLine));
    const int halts = sim.mcu.debugHalts;
    one->click(w.ui->actionStart_Debugging);
    const auto halted = [&](int before) {
        return QTest::qWaitFor([&] { return sim.mcu.debugHalts > before && w.mcuState == 3 && w.busy.debugOps == 0
                                             && w.ui->actionStep_In->isEnabled(); },
                               30000);
    };
    QVERIFY2(halted(halts), qPrintable(one->output().right(2000)));
    QCOMPARE(w.stopLocation.line, callLine);
    // A tab whose changes stand on other text than the one built has no bar.
    QCOMPARE(tab->currentDebugLine(), edited ? -1 : callLine);
    if (!edited)
        QCOMPARE(lineOfText(tab->text(), callLine), QString("total = add(total, 2);"));

    // Step In: the body of add, in the text the tab shows.
    const int stepHalts = sim.mcu.debugHalts;
    one->click(w.ui->actionStep_In);
    QVERIFY2(halted(stepHalts), qPrintable(one->output().right(2000)));
    const int bodyLine = simroad::lineOf(built, "return a + b;");
    QCOMPARE(w.stopLocation.line, bodyLine);
    QCOMPARE(tab->currentDebugLine(), edited ? -1 : bodyLine);
    if (!edited)
        QCOMPARE(lineOfText(tab->text(), w.stopLocation.line), QString("return a + b;"));
    else
        QVERIFY(tab->text().startsWith("// mine\n"));
    // Said once for this version on disk, not again at the upload or a halt;
    // the tab that shows other text says so once.
    QCOMPARE(one->output().count(differs), 0);
    QCOMPARE(one->output().count("changed since the Build Debug"), edited ? 1 : 0);
    QCOMPARE(one->output().count("is not marked in its tab"), edited ? 1 : 0);
    tab->codeEditor()->document()->setModified(false);   // nothing left to ask at the end
}

bool TestSimFileViews::started(DebugSession& session)
{
    session.start(newProject(session.w));
    return !QTest::currentTestFailed();
}

void TestSimFileViews::haltWhileAnotherWrites_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("another window adds lines above and runs Build Debug") << "window";
    QTest::newRow("another program adds lines above") << "program";
    QTest::newRow("another program adds lines above, this window's Build Debug reads the tab again")
        << "program, built here";
}

// Halted on the call in a debug session, main.c gains two lines on top;
// Continue halts on the call, Step In in add: the tab keeps the text the
// program on the MCU was built from and the bar stands on its lines, or,
// once the tab shows the new text, no bar stands on other code. One line
// says that the source changed since that program was built.
void TestSimFileViews::haltWhileAnotherWrites()
{
    QFETCH(QString, writer);
    DebugSession s;
    if (!started(s))
        return;
    Tarvik& w = s.w;
    const QString built = QString::fromLatin1(Program);
    QVERIFY2(s.haltAfter(w.ui->actionStart_Debugging), qPrintable(s.one.output().right(2000)));
    QCOMPARE(s.tab->currentDebugLine(), s.callLine);

    writeAbove(s.user, s.dir, writer == "window");
    const QString moved = QString::fromLatin1(bytesOf(s.main));
    QVERIFY(moved.endsWith(built) && moved != built);
    const bool builtHere = writer.endsWith("built here");
    if (builtHere) {
        w.ui->actionBuild_Debug->trigger();
        simroad::waitForBuild(w);
        QCOMPARE(s.tab->text(), moved);
    }
    w.ui->textBrowser->clear();

    // Continue: the call of the program on the MCU; Step In: its add.
    const QString keeps = "Info: main.c changed on disk since the Build Debug of the program on the MCU";
    const QString unmarked = "Info: main.c changed since the Build Debug of the program on the MCU";
    for (const auto& halt : {qMakePair(w.ui->actionContinue, QString("total = add(total, 2);")),
                             qMakePair(w.ui->actionStep_In, QString("return a + b;"))}) {
        QVERIFY2(s.haltAfter(halt.first), qPrintable(s.one.output().right(2000)));
        const int line = simroad::lineOf(built, halt.second);
        QCOMPARE(w.stopLocation.line, line);
        if (builtHere) {
            QCOMPARE(s.tab->text(), moved);
            QCOMPARE(s.tab->currentDebugLine(), -1);
        } else {
            QCOMPARE(s.tab->text(), built);
            QCOMPARE(s.tab->currentDebugLine(), line);
            QCOMPARE(lineOfText(s.tab->text(), line), halt.second);
        }
        // Said once for the program on the MCU and this version of the file.
        QCOMPARE(s.one.output().count(builtHere ? unmarked : keeps), 1);
        QCOMPARE(s.one.output().count(builtHere ? keeps : unmarked), 0);
    }
}

void TestSimFileViews::breakpointsAcrossReRead_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("lines added above, the tab read again at Build Debug") << "above";
    QTest::newRow("lines added above, the tab holds changes: the line became main's {") << "edited";
    QTest::newRow("the breakpoint's line gone, the tab read again at Build Debug") << "gone";
}

// A breakpoint on the call; main.c written anew by another program while
// its tab is open; Build Debug, Upload, Start Debugging: the breakpoint
// moved with its code, or a line named it when its code is gone; where it
// halts, its marker and info b name one line.
void TestSimFileViews::breakpointsAcrossReRead()
{
    QFETCH(QString, way);
    DebugSession s;
    if (!started(s))
        return;
    Tarvik& w = s.w;
    const QString program = QString::fromLatin1(Program);
    QCOMPARE(infoB(s.one), QStringList("main.c:" + QString::number(s.callLine) + " en"));

    if (way == "edited") {
        // A change at the end, not saved: the tab is not read again.
        keys(s.tab, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(s.tab->codeEditor(), "// mine");
        s.user.saveChanges << QMessageBox::Discard;
    }
    if (way == "gone") {
        writeBytes(s.main, QString(program)
                             .replace("        total = add(total, 2);\n", "        total = add(total, 3);\n        count++;\n")
                             .toLatin1());
    } else {
        writeAbove(s.user, s.dir, false);
    }
    const QString now = QString::fromLatin1(bytesOf(s.main));
    w.ui->textBrowser->clear();
    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(w.project->latestReading().debugTablesValid, qPrintable(s.one.output().right(2000)));
    const QString atBuild = s.one.output();
    s.upload();
    QVERIFY2(!s.one.output().contains("has no code at"), qPrintable(s.one.output()));

    if (way == "gone") {
        QCOMPARE(s.tab->text(), now);
        QCOMPARE(atBuild.count("the code of the breakpoint at main.c:" + QString::number(s.callLine) + " is gone from it"),
                 1);
        QCOMPARE(infoB(s.one), QStringList());
        QVERIFY(s.tab->getBreakpointLines().isEmpty() && s.tab->getDisabledBreakpointLines().isEmpty());
        return;
    }
    const QStringList listed = infoB(s.one);
    QCOMPARE(listed.size(), 1);
    const int line = listed.first().section(':', 1).section(' ', 0, 0).toInt();
    QCOMPARE(listed.first(), "main.c:" + QString::number(line) + " en");
    QCOMPARE(s.tab->getBreakpointLines(), QVector<int>{line});
    QVERIFY(s.tab->getDisabledBreakpointLines().isEmpty());
    if (way == "above")
        QCOMPARE(line, simroad::lineOf(now, "total = add(total, 2);"));
    else
        QVERIFY2(line != s.callLine, "the marker stayed on the { line");

    // Where it halts is the line listed and marked.
    QVERIFY2(s.haltAfter(w.ui->actionStart_Debugging), qPrintable(s.one.output().right(2000)));
    QCOMPARE(w.stopLocation.line, line);
    if (way == "above") {
        QCOMPARE(s.tab->currentDebugLine(), line);
        QCOMPARE(lineOfText(s.tab->text(), line), QString("total = add(total, 2);"));
    }
    s.tab->codeEditor()->document()->setModified(false);   // nothing left to ask at the end
}

QTEST_MAIN(TestSimFileViews)
#include "test_simfileviews.moc"
