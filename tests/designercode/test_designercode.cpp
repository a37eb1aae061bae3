// The chip designer's configuration and code: the block configuration dialog,
// the configuration sources and main.c (golden files for the three processor
// modes), the project lists that Generate Code leaves, the regeneration of a
// design file, and new projects of every technology that build.
#include <QtTest>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTemporaryDir>

#include "buildwait.h"
#include "../project/fakehost.h"
#include "../shellwindow/shellfixture.h"
#include "globals.h"
#include "../designer/chipfixture.h"
#include "ktblock.h"
#include "ktblockconfdialog.h"
#include "ktchipview.h"
#include "ktcodegenerator.h"
#include "ktdesign.h"
#include "ktproject.h"
#include "processthread.h"
#include "projdialog.h"
#include "prompts.h"
#include "tarvik.h"

namespace {

// The tests that read T4.chip or run the toolchain need TARVIK_INSTALL to be set. Without it this
// returns an empty string, so paths such as /technology/T4.chip start at the root and readChipInfo
// fails its check.
QString installDirectory()
{
    return qEnvironmentVariable("TARVIK_INSTALL");
}

// A file that cannot be opened gives the same empty array as an empty file. Tests that care about
// absence therefore ask QFile::exists instead of comparing contents.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so a second call replaces the earlier text. The QVERIFY here
// marks the test as failed but returns from this helper alone; the calling test runs on.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Renders the stored calls of a function as text, one string per call. A position that holds an
// invalid QVariant shows as a question mark, so f(?,8) is a call whose first argument has a place
// but no value, while f() has no positions at all.
QStringList callTexts(const KTBlock* block, const QString& function)
{
    QStringList out;
    for (const BodyCallRecord& r : block->getBody(function)) {
        QStringList values;
        for (const QVariant& v : r.values)
            values << (v.isValid() ? v.toString() : "?");
        out << r.function + "(" + values.join(",") + ")";
    }
    return out;
}

// Chooses a function through the block's menu and presses OK in its dialog.
void choose(KTBlock* block, const QString& menuText)
{
    // The runner stands in for the popup, which would otherwise wait for a user. It matches the
    // visible text of the entry exactly, so callers pass "Timer" here although the dialog is later
    // looked up as "TIMER".
    KTBlock::setMenuRunner([&](QMenu* menu, const QPoint&) {
        for (QAction* a : menu->actions())
            if (a->text() == menuText)
                return a;
        // The cast gives this return the same type as the one above; a plain nullptr would make
        // the lambda's return type ambiguous. A text that is not in the menu ends up here, as a
        // menu closed without a choice.
        return static_cast<QAction*>(nullptr);
    });
    block->showFunctionMenu(QPoint());
    // The runner is shared by all blocks and captures menuText by reference, so it must be removed
    // before this function returns.
    KTBlock::setMenuRunner(nullptr);
}

// Needs the dialog of the selected function to be open already, which choosing a function brings
// about. A dialog that refuses its values stays visible, so the last check also proves that the
// values were accepted.
void pressOk(KTBlock* block)
{
    KTBlockConfDialog* d = block->getConfDialog(block->getSelectedFunction());
    QVERIFY(d && d->isVisible());
    d->getOkButton()->click();
    QVERIFY(d->isHidden());
}

// The design of the golden files: UART0 at 115200 with SYSTEM's clocks,
// timer 0 with a period of 500, GPIO as outputs (it has comments), and
// UART1 chosen but taken out of use again.
void configure(KTChipView& view)
{
    KTBlock* uart = view.getBlockByName("UART0");
    choose(uart, "UART");
    // Choosing UART on UART0 also opens the dialog of SYSTEM, whose clocks it includes. No menu
    // choice is made for SYSTEM itself, yet its OK has to be pressed or its calls would have no
    // values.
    pressOk(view.getBlockByName("SYSTEM"));
    pressOk(uart);
    KTBlock* timer = view.getBlockByName("TIMER0");
    choose(timer, "Timer");
    // The field is changed between opening the dialog and OK, because OK is the moment the values
    // pass to the block.
    timer->getConfDialog("TIMER")->group("ref")->field->setText("500");
    pressOk(timer);
    KTBlock* gpio = view.getBlockByName("GPIO");
    choose(gpio, "Port");
    pressOk(gpio);
    KTBlock* uart1 = view.getBlockByName("UART1");
    choose(uart1, "UART");
    // UART1 keeps its chosen function but must leave no trace in the output; goldenFiles checks
    // that UART1conf.c is not created.
    uart1->setUsed(false);
}

// The fourth line of a generated main.c holds the time of generation and differs on each run. It
// is replaced by the fixed text that the golden files carry; a text of three lines or fewer passes
// through unchanged, so the comparison shows the real difference.
QString maskDate(QString text)
{
    QStringList lines = text.split('\n');
    if (lines.size() > 3)
        lines[3] = "// <date>";
    return lines.join('\n');
}

// The order of the members matters. The project receives a pointer to the host, so the host is
// built before it and destroyed after it, and the temporary directory is removed last, when
// nothing uses its files any more.
struct ProjectFixture
{
    QTemporaryDir tmp;
    FakeHost host;
    KTProject project{&host};
    // The listed source files are created before the project is opened, so that a project text
    // naming them finds them on disk. The project file is always demo.tvk, whatever the text says.
    ProjectFixture(const QByteArray& text = "TECH = T4\nTARGET = demo\n", const QStringList& files = {})
    {
        for (const QString& f : files)
            writeFile(tmp.filePath(f), "#define FILE 1\n");
        writeFile(tmp.filePath("demo.tvk"), text);
        project.open(tmp.filePath("demo.tvk"));
    }
    QString path(const QString& name) const { return tmp.filePath(name); }
};

} // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, whose rows QFETCH reads by column name. Most tests create a PromptRecorder first, so that
// messages raised while the later objects are built are recorded too.
class TestDesignerCode : public QObject
{
    Q_OBJECT

private slots:
    // What OK hands to the block: option values, literals, messages.
    void dialogValues_data()
    {
        QTest::addColumn<QString>("options");
        // The options and the body are pasted into a chip description, so each needs its own
        // trailing newline. The calls column uses the format of callTexts, and each message is
        // title and text joined by a bar.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("accepted"); // false: OK keeps the dialog open
        // An exclusive group sends the value of the chosen button: the pairs are 1 with label a
        // and 2 with label b, the default picks 2, and the literal 8 is copied, giving f(2,8).
        QTest::newRow("exclusive radio and a literal")
            << "RBUTTONGROUP EXCLUSIVE baud B 1 a 2 b DEFAULT 2\n" << "f baud 8\n" << QStringList{"f(2,8)"}
            << QStringList() << true;
        // With no button chosen the argument keeps its place as an invalid value, so the 8 stays
        // second. The user is told, but the dialog still closes.
        QTest::newRow("exclusive without a choice")
            << "RBUTTONGROUP EXCLUSIVE baud B 1 a 2 b\n" << "f baud 8\n" << QStringList{"f(?,8)"}
            << QStringList{"Function parameter should be integer|f"} << true;
        // Each box is an argument of its own, 1 when checked and 0 when not. The order comes from
        // the body and not from the option line: y is unchecked and x is checked, so "f y x" gives
        // f(0,1).
        QTest::newRow("check boxes send each box")
            << "CBOXGROUP - flags F x X y Y DEFAULT x\n" << "f y x\n" << QStringList{"f(0,1)"} << QStringList() << true;
        // This row and the next show that the word EXCLUSIVE decides the behaviour and not the
        // kind of group. Here the radio line acts as independent boxes, so a and b each send 0 or
        // 1.
        QTest::newRow("radio line without EXCLUSIVE")
            << "RBUTTONGROUP - m M a A b B DEFAULT b\n" << "f a b\n" << QStringList{"f(0,1)"} << QStringList() << true;
        QTest::newRow("check boxes with EXCLUSIVE")
            << "CBOXGROUP EXCLUSIVE m M 3 A 4 B DEFAULT 4\n" << "f m\n" << QStringList{"f(4)"} << QStringList() << true;
        QTest::newRow("input field") << "INPUTFIELD - n N DEFAULT 12\n" << "f n\ng\n" << QStringList{"f(12)", "g()"}
                                     << QStringList() << true;
        QTest::newRow("negative input") << "INPUTFIELD - n N DEFAULT -3\n" << "f n -7\n" << QStringList{"f(-3,-7)"}
                                        << QStringList() << true;
        // Bad input in a field is refused: the message names the field, the dialog stays open and
        // no value is stored, hence f() and not f(?).
        QTest::newRow("input letters")
            << "INPUTFIELD - n N DEFAULT abc\n" << "f n\n" << QStringList{"f()"}
            << QStringList{"value should be integer|n"} << false;
        QTest::newRow("choice that is not a number")
            << "RBUTTONGROUP EXCLUSIVE mode M fast Fast DEFAULT fast\n" << "f mode\n" << QStringList{"f()"}
            << QStringList{"value should be integer|mode"} << false;
        // An argument that is neither an option nor a number is reported but gets no position, so
        // the call shrinks to f(1). Compare the row without a choice, where a known option keeps
        // its place as a question mark.
        QTest::newRow("argument neither option nor number")
            << "INPUTFIELD - n N DEFAULT 1\n" << "f n X\n" << QStringList{"f(1)"}
            << QStringList{"Function parameter should be integer|f"} << true;
        // The box named on is unchecked, which hides n. The hidden field still supplies its 5, and
        // the box itself supplies 0, so the number of arguments does not depend on what is
        // visible.
        QTest::newRow("hidden group still sends")
            << "CBOXGROUP - c C on On\nINPUTFIELD - n N DEFAULT 5 DEPEND c on\n" << "f n on\n"
            << QStringList{"f(5,0)"} << QStringList() << true;
        QTest::newRow("hex input") << "INPUTFIELD - n N DEFAULT 0x0F\n" << "f n\n" << QStringList{"f(15)"}
                                   << QStringList() << true;
        QTest::newRow("hex input, upper-case prefix")
            << "INPUTFIELD - n N DEFAULT 0X1a\n" << "f n\n" << QStringList{"f(26)"} << QStringList() << true;
        // All 32 bits are accepted and kept as a signed int, so 0xFFFFFFFF reads back as -1. A
        // range check against the largest positive int would refuse register masks like this.
        QTest::newRow("hex word") << "INPUTFIELD - n N DEFAULT 0xFFFFFFFF\n" << "f n\n" << QStringList{"f(-1)"}
                                  << QStringList() << true;
        QTest::newRow("hex choice") << "RBUTTONGROUP EXCLUSIVE m M 0x10 A 0x20 B DEFAULT 0x20\n" << "f m\n"
                                    << QStringList{"f(32)"} << QStringList() << true;
        QTest::newRow("prefix alone") << "INPUTFIELD - n N DEFAULT 0x\n" << "f n\n" << QStringList{"f()"}
                                      << QStringList{"value should be integer|n"} << false;
        // A sign is not allowed after the prefix, although -3 is a valid decimal value in an
        // earlier row.
        QTest::newRow("signed hex") << "INPUTFIELD - n N DEFAULT 0x-1\n" << "f n\n" << QStringList{"f()"}
                                    << QStringList{"value should be integer|n"} << false;
        // Checking stops at the first bad field, so the user sees one message for n and none for m
        // until n is corrected.
        QTest::newRow("two bad fields, one message")
            << "INPUTFIELD - n N DEFAULT x\nINPUTFIELD - m M DEFAULT y\n" << "f n m\n" << QStringList{"f()"}
            << QStringList{"value should be integer|n"} << false;
        // The %1 is filled with the system clock under test. The crystal stays at 8, so the rows
        // differ in the clock alone.
        const QString clocks = "INPUTFIELD - xtal X DEFAULT 8\nINPUTFIELD - mhz M DEFAULT %1\n";
        const QString clockBody = "xtal_set xtal\nsys_clock_set mhz\n";
        QTest::newRow("clock the crystal makes") << clocks.arg(48) << clockBody
                                                 << QStringList{"xtal_set(8)", "sys_clock_set(48)"} << QStringList()
                                                 << true;
        // For a crystal of 8 this is the lowest clock in the list of the next row, so it must pass
        // without a message.
        QTest::newRow("half the crystal") << clocks.arg(8) << clockBody
                                          << QStringList{"xtal_set(8)", "sys_clock_set(8)"} << QStringList() << true;
        // The clocks offered for a crystal of 8 are the multiples of 8 up to 128 and then the
        // multiples of 16 up to 256. 48 is among them and 50 is not. The refusal stores neither
        // value: both calls stay empty, although the crystal itself was valid.
        QTest::newRow("clock the crystal cannot make")
            << clocks.arg(50) << clockBody << QStringList{"xtal_set()", "sys_clock_set()"}
            << QStringList{"System clock|A crystal of 8 MHz cannot make a system clock of 50 MHz; it makes 8, 16, "
                           "24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 144, 160, 176, 192, 208, "
                           "224, 240, 256 MHz."}
            << false;
        // A crystal typed in Hz, or a chip file's largest default: only the
        // clocks an int holds are offered.
        QTest::newRow("crystal beyond the clocks of an int")
            << "INPUTFIELD - xtal X DEFAULT 2147483647\nINPUTFIELD - mhz M DEFAULT 48\n" << clockBody
            << QStringList{"xtal_set()", "sys_clock_set()"}
            << QStringList{"System clock|A crystal of 2147483647 MHz cannot make a system clock of 48 MHz; it makes "
                           "2147483646 MHz."}
            << false;
    }

    void dialogValues()
    {
        QFETCH(QString, options);
        QFETCH(QString, body);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, messages);
        QFETCH(bool, accepted);
        PromptRecorder recorder;
        Chip chip("BLOCK A\nFUNC F \"F\" f\n" + options + "BODY\n" + body + "ENDBODY\nENDFUNC\n");
        // Reading the chip description must raise no message, so that the messages compared below
        // can only come from pressing OK.
        QVERIFY(recorder.records.isEmpty());
        KTBlock* a = chip.view.getBlock(0);
        a->selectFunction("F");
        KTBlockConfDialog* d = a->getConfDialog("F");
        QVERIFY(d->isVisible());
        d->getOkButton()->click();
        // For a refused dialog this compares false with false, so one line checks both outcomes.
        QCOMPARE(d->isHidden(), accepted);
        QStringList shown;
        for (const PromptRecord& p : recorder.records)
            shown << p.title + "|" + p.text;
        QCOMPARE(shown, messages);
        QCOMPARE(callTexts(a, "F"), calls);
        // A second OK writes every position again: one value per argument.
        recorder.clear();
        d->show();
        // The same calls must come out again: an accepted f(2,8) must not grow to f(2,8,2,8), and
        // a refused dialog must still have stored nothing.
        d->getOkButton()->click();
        QCOMPARE(callTexts(a, "F"), calls);
    }

    void dialogDependencies()
    {
        PromptRecorder recorder;
        // The group named both depends on two pairs, c x and c y, and needs both boxes checked.
        // The group named one needs x alone, and always has no condition. The long label sets the
        // common width checked further down.
        Chip chip("BLOCK A\nFUNC F \"F\" f\n"
                  "CBOXGROUP - c Switches x X y Y DEFAULT x\n"
                  "INPUTFIELD - one One DEFAULT 1 DEPEND c x\n"
                  "INPUTFIELD - both Both DEFAULT 2 DEPEND c x c y\n"
                  "INPUTFIELD - always \"A long label\" DEFAULT 3\n"
                  "ENDFUNC\n");
        KTBlockConfDialog* d = chip.view.getBlock(0)->getConfDialog("F");
        d->show();
        // Visibility and label geometry are only meaningful once the window is really shown and
        // laid out, so the test waits for that before it reads either.
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const QVector<KTOptionGroup*> g = d->getGroups();
        QCOMPARE(g.size(), 4);
        // The visibility of its label stands for the whole row. The lambda reads it afresh on each
        // call, so the same helper serves after every click.
        auto shown = [&] {
            QStringList names;
            for (KTOptionGroup* group : g)
                if (group->label->isVisible())
                    names << group->name;
            return names;
        };
        QCOMPARE(shown(), QStringList({"c", "one", "always"}));
        QAbstractButton* x = g.at(0)->buttonGroup->buttons().at(0);
        QAbstractButton* y = g.at(0)->buttonGroup->buttons().at(1);
        // The click is aimed near the left edge, where the box is drawn, because a check box wider
        // than its text does not react across its whole width. x starts checked, so checking y as
        // well satisfies both conditions of the group named both.
        QTest::mouseClick(y, Qt::LeftButton, Qt::NoModifier, QPoint(6, 10));
        QCOMPARE(shown(), QStringList({"c", "one", "both", "always"}));
        // With x off and y still on, the conditions of one and both fail together. Clicking x once
        // more must restore both rows.
        QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, QPoint(6, 10));
        QCOMPARE(shown(), QStringList({"c", "always"}));
        QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, QPoint(6, 10));
        QCOMPARE(shown(), QStringList({"c", "one", "both", "always"}));
        // A row comes back in its own place.
        QVERIFY(g.at(1)->label->geometry().top() < g.at(2)->label->geometry().top());
        QVERIFY(g.at(2)->label->geometry().top() < g.at(3)->label->geometry().top());
        // Labels share one width, wide enough for every text.
        for (KTOptionGroup* group : g) {
            QCOMPARE(group->label->width(), g.at(3)->label->width());
            QVERIFY(group->label->width() >= group->label->sizeHint().width());
        }
        QVERIFY(recorder.records.isEmpty());

        // Lists that do not match are reported; the pairs that match still count.
        KTBlockConfDialog odd("G");
        // This dialog is built by hand and not from a chip description, so that dependency lists
        // can be passed in which do not fit its groups.
        QButtonGroup* bg = odd.addButtonGroup("c", "C");
        KTBlockConfDialog::addCheckBox(bg, "x", "X");
        odd.addInputField("n", "N");
        odd.setDependencies({{}, {"c", "c"}}, {{}});
        QCOMPARE(recorder.texts(), QStringList({"123", "129"}));
        QCOMPARE(recorder.titles().first(), QString("depend group number should match button number"));
    }

    // Golden configuration sources and main.c of each processor mode.
    void goldenFiles_data()
    {
        // The mode serves twice: as the function selected on the processor block and, in lower
        // case, in the name of the golden file, for example MASTER and main_master.c.
        QTest::addColumn<QString>("mode");
        QTest::newRow("standalone") << "STANDALONE";
        QTest::newRow("master") << "MASTER";
        QTest::newRow("slave") << "SLAVE";
    }
    void goldenFiles()
    {
        QFETCH(QString, mode);
        PromptRecorder recorder;
        KTChipView view;
        QVERIFY(view.readChipInfo(installDirectory() + "/technology/T4.chip"));
        configure(view);
        // A freshly read chip is expected to be in standalone mode already, so that row selects
        // nothing and tests the default.
        if (mode != "STANDALONE")
            view.getProcessorBlock()->selectFunction(mode);
        ProjectFixture p;
        view.generateCode(&p.project);
        QVERIFY2(recorder.records.isEmpty(), qPrintable(recorder.titles().join(",")));

        const QString golden = qEnvironmentVariable("TARVIK_SOURCE") + "/tests/designercode/golden";
        const QStringList names{"UART0conf.h", "UART0conf.c", "TIMER0conf.h", "TIMER0conf.c",
                                "GPIOconf.h",  "GPIOconf.c",  "SYSTEMconf.h", "SYSTEMconf.c"};
        for (const QString& n : names)
            QCOMPARE(QString(readFile(p.path(n))), QString(readFile(golden + "/" + n)));
        QVERIFY(!QFile::exists(p.path("UART1conf.c")));
        const QString main = readFile(p.path("main.c"));
        const QString date = main.split('\n').value(3);
        // The date line must be a comment with a valid date after its three leading characters "//
        // ". This has to be checked on its own, since maskDate hides the line from the comparison
        // that follows.
        QVERIFY2(QDateTime::fromString(date.mid(3), Qt::TextDate).isValid(), qPrintable(date));
        QCOMPARE(maskDate(main), QString(readFile(golden + "/main_" + mode.toLower() + ".c")));

        // The order is part of the result: SYSTEM comes before UART0, which includes its clocks,
        // and main.c comes last. UART0 and GPIO add sources but no library, so the library list
        // below is shorter.
        QCOMPARE(p.project.cSources, QVector<QString>({"SYSTEMconf.c", "UART0conf.c", "TIMER0conf.c",
                                                       "GPIOconf.c", "main.c"}));
        QCOMPARE(p.project.headers, QVector<QString>({"SYSTEMconf.h", "UART0conf.h", "TIMER0conf.h",
                                                      "GPIOconf.h"}));
        QCOMPARE(p.project.libraries, QVector<QString>({"SYSTEM", "TIMER0", "CORE"}));
        const QString text = p.host.pane.toPlainText();
        QVERIFY2(text.contains("SYSTEMconf.c UART0conf.c TIMER0conf.c GPIOconf.c main.c"), qPrintable(text));
        QVERIFY2(text.contains("SYSTEMconf.h UART0conf.h TIMER0conf.h GPIOconf.h"), qPrintable(text));
        QVERIFY2(text.contains("SYSTEM TIMER0 CORE"), qPrintable(text));

        // Generating again changes nothing: no duplicates, no backups.
        view.generateCode(&p.project);
        // The second run finds each name in the lists already and each file with the same
        // contents. A backup would mean that an unchanged file had been replaced.
        QCOMPARE(p.project.cSources.size(), 5);
        QCOMPARE(p.project.libraries.size(), 3);
        QVERIFY(!QFile::exists(p.path("main.c.backup")));
        QVERIFY(!QFile::exists(p.path("UART0conf.c.backup")));

        // The generated sources compile cleanly with every warning on.
        for (const QString& n : {"main.c", "UART0conf.c", "TIMER0conf.c", "GPIOconf.c", "SYSTEMconf.c"}) {
            QProcess cc;
            // The object files go into the temporary directory beside the sources. With -Werror a
            // single warning gives a nonzero exit code, and the compiler's own text then becomes
            // the failure message.
            cc.start(installDirectory() + "/compiler/bin/mips-elf-gcc",
                     {"-c", "-Wall", "-Wextra", "-Werror", "-I", installDirectory() + "/include/T4", "-I",
                      installDirectory() + "/include/std", "-I", installDirectory() + "/include/core", p.path(n),
                      "-o", p.path(n + ".o")});
            QVERIFY(cc.waitForFinished(60000));
            QVERIFY2(cc.exitCode() == 0, cc.readAllStandardError().constData());
        }
    }

    // The user's own entries stay; changed generated files are kept as backups,
    // none written over.
    void keepsUserSourcesAndBackups()
    {
        PromptRecorder recorder;
        ProjectFixture p("TECH = T4\nTARGET = demo\nC_SOURCES = extra.c\nHEADERS = board.h\n"
                         "INCLUDE_PATH = inc\nLIBRARY = m\nDEBUG = extra.c\n",
                         {"extra.c", "board.h"});
        // Both files exist before the first generation, so their contents must turn up as backups.
        // GPIOconf.h does not exist yet, which is why no backup of it is expected below.
        writeFile(p.path("main.c"), "int main(void) { return 1; }\n");
        writeFile(p.path("GPIOconf.c"), "old\n");
        KTChipView view;
        QVERIFY(view.readChipInfo(installDirectory() + "/technology/T4.chip"));
        KTBlock* gpio = view.getBlockByName("GPIO");
        choose(gpio, "Port");
        pressOk(gpio);
        const QVector<QString> includes = p.project.includeDirs;
        view.generateCode(&p.project);
        QVERIFY(recorder.records.isEmpty());
        // The user's extra.c keeps its place at the front and the generated names follow it. GPIO
        // includes no other block, so SYSTEM does not appear.
        QCOMPARE(p.project.cSources, QVector<QString>({"extra.c", "GPIOconf.c", "main.c"}));
        QCOMPARE(p.project.headers, QVector<QString>({"board.h", "GPIOconf.h"}));
        QCOMPARE(p.project.libraries, QVector<QString>({"m", "CORE"}));
        QCOMPARE(p.project.includeDirs, includes);
        QVERIFY(p.project.isDebugFile("extra.c"));
        QCOMPARE(readFile(p.path("main.c.backup")), QByteArray("int main(void) { return 1; }\n"));
        QCOMPARE(readFile(p.path("GPIOconf.c.backup")), QByteArray("old\n"));
        QVERIFY(!QFile::exists(p.path("GPIOconf.h.backup")));

        // Unchanged files are not written again; a changed configuration is.
        const QDateTime stamp = QFileInfo(p.path("GPIOconf.h")).lastModified();
        // The backup from the first run is deleted so that it can serve as a signal: if it comes
        // back, main.c was replaced although nothing in it had changed.
        QFile::remove(p.path("main.c.backup"));
        // The pause keeps the time stamps apart. Without it a header written again at once could
        // carry the same time and the rewrite would go unnoticed.
        QTest::qWait(20);
        gpio->getConfDialog("PORT")->group("value")->field->setText("7");
        // The button is clicked directly, because pressOk demands a visible dialog and this one
        // was closed by its first OK.
        gpio->getConfDialog("PORT")->getOkButton()->click();
        view.generateCode(&p.project);
        QCOMPARE(QFileInfo(p.path("GPIOconf.h")).lastModified(), stamp);
        QVERIFY(!QFile::exists(p.path("main.c.backup")));
        QVERIFY(readFile(p.path("GPIOconf.c")).contains("gpio_setup(1, 255, 7);"));
        // The first backup is never written over: the replaced version goes beside it.
        QCOMPARE(readFile(p.path("GPIOconf.c.backup")), QByteArray("old\n"));
        // Three versions exist by now: the user's "old" in the first backup, the generated call
        // with 0 in backup2, and the call with 7 in GPIOconf.c.
        QVERIFY(readFile(p.path("GPIOconf.c.backup2")).contains("gpio_setup(1, 255, 0);"));

        // A block taken out of use leaves the lists, its files stay on disk.
        gpio->setUsed(false);
        view.generateCode(&p.project);
        // Taking the block out of use removes its source from the list, while the user's entry and
        // main.c stay.
        QCOMPARE(p.project.cSources, QVector<QString>({"extra.c", "main.c"}));
        QVERIFY(QFile::exists(p.path("GPIOconf.c")));
    }

    void failuresAreReported()
    {
        PromptRecorder recorder;
        KTChipView view;
        view.generateCode(nullptr);
        QCOMPARE(recorder.titles(), QStringList{"Generate Code"});

        // A call that lacks a value is named, not dropped in silence.
        recorder.clear();
        // The body has one call that needs the option n and one without arguments. OK is not
        // pressed before the first generation, so n has no value: f is reported as "A: f (n)" and
        // left out, and g is still written.
        Chip chip("BLOCK A\nFUNC F \"F\" f\nINPUTFIELD - n N DEFAULT 1\nBODY\nf n\ng\nENDBODY\nENDFUNC\n");
        KTBlock* a = chip.view.getBlock(0);
        a->selectFunction("F");
        a->setUsed(true);
        ProjectFixture p;
        chip.view.generateCode(&p.project);
        QCOMPARE(recorder.titles(), QStringList{"Function parameter missing"});
        QCOMPARE(recorder.texts(), QStringList{"A: f (n)"});
        QCOMPARE(readFile(p.path("Aconf.c")), QByteArray("#include \"Aconf.h\"\n\nvoid configA(void)\n{\n\tg();\n}\n"));

        // A file that cannot be written: the warning, and neither file of the pair changes.
        recorder.clear();
        writeFile(p.path("Aconf.c"), "kept\n");
        QFile::remove(p.path("Aconf.h"));
        // A directory with the name of the header makes it impossible to open the file for
        // writing, whatever rights the user running the test has.
        QDir().mkpath(p.path("Aconf.h"));
        // OK now gives n its value, so the message about a lacking parameter cannot return and the
        // write failure is the only one left to record.
        a->getConfDialog("F")->getOkButton()->click();
        chip.view.generateCode(&p.project);
        QCOMPARE(recorder.titles(), QStringList{"Application"});
        QVERIFY(recorder.texts().first().startsWith("Cannot write file " + p.path("Aconf.h") + ":\n"));
        QCOMPARE(readFile(p.path("Aconf.c")), QByteArray("kept\n"));
        // A block whose files could not be written must not be listed as a source; main.c is not
        // affected by that failure.
        QCOMPARE(p.project.cSources, QVector<QString>({"main.c"}));
    }

    void regeneration()
    {
        PromptRecorder recorder;
        // The function send includes setup of the same block. The generated text must still call
        // configUART once and include each header once.
        Chip chip("BLOCK UART\nFUNC send \"Send\" uart_put INCLUDE UART setup\nBODY\nuart_cfg\nENDBODY\nENDFUNC\n"
                  "FUNC setup \"Setup\" uart_setup\nENDFUNC\n");
        ProjectFixture p;
        // The sample covers a function header, a call as a statement, the CONFIG marker, one
        // closing brace too many, and a call inside an expression. Its arguments are separated by
        // blanks, so "UART::send a b" becomes uart_put(a, b). The extra brace must not push the
        // indent below the first column.
        writeFile(p.path("work.tvd"), "FUNC void work() {\nUART::send 65;\n\n   CONFIG\n}\n}\nx = UART::send a b;\n");
        KTCodeGenerator().regenerateSources(p.path("work.tvd"), &p.project, &chip.view);
        QVERIFY(recorder.records.isEmpty());
        QCOMPARE(QString(readFile(p.path("work.c"))),
                 QString("#include \"str.h\"\n#include \"UART.h\"\n#include \"UARTconf.h\"\n"
                         "\nvoid work() {\n  uart_put(65);\n"
                         "  /*****Configure Peripheral Modules*****/\n  configUART();\n\n}\n}\n"
                         "x = uart_put(a, b);\n"));
        // The word FUNC marks what belongs in the header: the line loses that word and its opening
        // brace and ends as a prototype.
        QCOMPARE(QString(readFile(p.path("work.h"))), QString("void work() ;\n"));
        // Regeneration lists its files by the full path it was given, unlike generateCode, whose
        // entries are bare file names.
        QVERIFY(p.project.cSources.contains(p.path("work.c")));
        QVERIFY(p.project.headers.contains(p.path("work.h")));

        // An unknown block is reported and its line kept; a header that
        // cannot be written leaves the C file as it was.
        writeFile(p.path("bad.tvd"), "FUNC void f() {\nNOPE::send 1;\n::x\n}\n");
        writeFile(p.path("bad.c"), "kept\n");
        QDir().mkpath(p.path("bad.h"));
        KTCodeGenerator().regenerateSources(p.path("bad.tvd"), &p.project, &chip.view);
        // The first two messages come from the two lines with an unusable block name, "NOPE::send
        // 1;" and "::x". The third is the header that could not be written.
        QCOMPARE(recorder.titles(), QStringList({"chip info undefined block ", "chip info undefined block ",
                                                 "Application"}));
        QCOMPARE(readFile(p.path("bad.c")), QByteArray("kept\n"));
        QVERIFY(!p.project.cSources.contains(p.path("bad.c")));
    }

    // Each block is configured once, after the blocks whose functions it
    // includes: SYSTEM's clocks before the UART rate that needs them.
    void regenerationConfiguresIncludedBlocksFirst()
    {
        PromptRecorder recorder;
        Chip chip("BLOCK SYSTEM\nFUNC CLOCK \"Clocks\" sys_clock_set\nBODY\nsys_clock_set 48\nENDBODY\nENDFUNC\n"
                  "BLOCK UART0\nFUNC UART \"UART\" uart_set_baud INCLUDE SYSTEM CLOCK\nBODY\nuart_set_baud 9600\n"
                  "ENDBODY\nENDFUNC\n");
        ProjectFixture p;
        // CONFIG stands before any use of a block, so the blocks have to be collected from the
        // whole design before the marker can be expanded. UART0 is also named first, yet SYSTEM
        // must be configured first; it is reached twice, by the include and by its own call, and
        // still appears once.
        writeFile(p.path("main.tvd"), "FUNC int main() {\nCONFIG\nUART0::UART x;\nSYSTEM::CLOCK 1;\n}\n");
        KTCodeGenerator().regenerateSources(p.path("main.tvd"), &p.project, &chip.view);
        QVERIFY(recorder.records.isEmpty());
        QCOMPARE(QString(readFile(p.path("main.c"))),
                 QString("#include \"str.h\"\n#include \"SYSTEM.h\"\n#include \"SYSTEMconf.h\"\n"
                         "#include \"UART0.h\"\n#include \"UART0conf.h\"\n"
                         "\nint main() {\n  /*****Configure Peripheral Modules*****/\n  configSYSTEM();\n  configUART0();\n\n"
                         "  uart_set_baud(x);\n  sys_clock_set(1);\n}\n"));
    }

    // The written text stays in proportion to the design: deep blocks keep the
    // deepest indent, and CONFIG in every line of a long design is refused.
    void regenerationInProportion_data()
    {
        QTest::addColumn<QByteArray>("design");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("deepestIndent");   // -1: nothing written
        // Each level indents by two spaces, so the limit of 64 is reached at level 32. Without a
        // limit the 40000 short lines would need about 800 million spaces.
        QTest::newRow("20000 levels") << QByteArray("{\n").repeated(20000) + QByteArray("}\n").repeated(20000)
                                      << QStringList() << 64;
        // Forty levels would indent x by 80 columns; it must stop at 64. After the forty closing
        // braces y has to stand in the first column again.
        QTest::newRow("closing below the deepest")
            << QByteArray("{\n").repeated(40) + "x;\n" + QByteArray("}\n").repeated(40) + "y;\n"
            << QStringList() << 64;
        // Each marker of 7 bytes would grow to a comment line, a call and an empty line, 56 bytes
        // even without indent. For 400000 markers that turns about 2.8 million bytes into more
        // than 22 million, and the design is refused with a message.
        QTest::newRow("CONFIG everywhere")
            // A block is configured once, so only a great many markers exceed the bound.
            << QByteArray("UART::send 1;\n") + QByteArray("CONFIG\n").repeated(400000)
            << QStringList{"Regenerate Code"} << -1;
    }
    void regenerationInProportion()
    {
        QFETCH(QByteArray, design);
        QFETCH(QStringList, titles);
        QFETCH(int, deepestIndent);
        PromptRecorder recorder;
        Chip chip("BLOCK UART\nFUNC send \"Send\" uart_put\nBODY\nuart_cfg\nENDBODY\nENDFUNC\n");
        ProjectFixture p;
        writeFile(p.path("deep.tvd"), design);
        KTCodeGenerator().regenerateSources(p.path("deep.tvd"), &p.project, &chip.view);
        QCOMPARE(recorder.titles(), titles);
        if (deepestIndent < 0) {
            // A refused design must not leave a partial C file behind.
            QVERIFY(!QFileInfo::exists(p.path("deep.c")));
            return;
        }
        int deepest = 0;
        // The text ends with a newline, so the split yields an empty last element. The last
        // written line is therefore at size() - 2, which is the one checked at the end.
        const QList<QByteArray> lines = readFile(p.path("deep.c")).split('\n');
        for (const QByteArray& line : lines)
            deepest = qMax(deepest, int(line.size() - line.trimmed().size()));
        QCOMPARE(deepest, deepestIndent);
        // Every line closes back to the first column.
        QVERIFY(!lines.value(lines.size() - 2).startsWith(' '));
    }

    // Generate Code on a project as New Project writes it, then Build: the
    // project file holds the lists the build uses without a "Save Changes"
    // box, and a new window reads them from it. A Project pane the user had
    // edited keeps the edit beside the generated lists and is not written
    // unasked.
    void generateThenBuild_data()
    {
        QTest::addColumn<bool>("paneEdited");
        QTest::newRow("project pane as New Project left it") << false;
        QTest::newRow("project pane edited by the user first") << true;
    }
    void generateThenBuild()
    {
        QFETCH(bool, paneEdited);
        PromptRecorder recorder;
        QTemporaryDir root;
        const QString projectFile = root.path() + "/gen/gen.tvk";
        // These copies live outside the inner block so that the lists of the first session can be
        // compared after its window and project are gone.
        QVector<QString> sources;
        QVector<QString> libraries;
        {
            // The inner block ends the first session by destroying its window. The second window
            // can then learn the lists from the project file alone.
            Window win;
            Tarvik& w = win.w;
            projDialog* d = w.projectDialog;
            d->dirEdit->setText(root.path());
            d->nameEdit->setText("gen");
            d->techButtons.at(0)->setChecked(true);
            d->okButton->click();
            QVERIFY(w.getProject() && w.designWindow);
            const QByteArray created = readFile(projectFile);
            // The new project file must not contain the lists yet; otherwise finding them after
            // Generate Code would prove nothing.
            QVERIFY2(!created.contains("C_SOURCES") && !created.contains("DEBUG"), created);
            if (paneEdited) {
                QPlainTextEdit* pane = w.getProjEditor();
                pane->moveCursor(QTextCursor::End);
                // Real keystrokes are used so that the pane counts as edited by the user, which is
                // the state that keeps Generate Code from saving.
                QTest::keyClicks(pane, "XTAL_FREQ = 12");
            }
            KTBlock* timer = w.designWindow->chipView()->getBlockByName("TIMER0");
            choose(timer, "Timer");
            pressOk(timer);
            w.ui->actionGenerate_Code->trigger();
            QVERIFY(readFile(root.path() + "/gen/main.c").contains("int main(void)"));
            if (paneEdited) {
                // The user's line stays in the pane with the generated lists, unsaved.
                QCOMPARE(readFile(projectFile), created);
                const QString pane = w.getProjEditor()->toPlainText();
                QVERIFY2(pane.contains("XTAL_FREQ = 12") && pane.contains("C_SOURCES = TIMER0conf.c main.c"),
                         qPrintable(pane));
            } else {
                const QByteArray saved = readFile(projectFile);
                QVERIFY2(saved.contains("C_SOURCES = TIMER0conf.c main.c"), saved);
                // The file must match the project's own text exactly, not just contain the new
                // sources.
                QCOMPARE(QString::fromUtf8(saved), w.getProject()->toText());
            }

            w.ui->actionBuild->trigger();
            // The build runs in other processes through a queue, so neither the output nor the
            // binary may be examined before the queue is empty.
            QVERIFY(waitForBuildQueue(w.getProject()));
            // The question about unsaved changes must appear exactly when the user's edit is still
            // unsaved at Build. In that case the file must hold the edited line afterwards.
            QCOMPARE(recorder.titles().contains("Save Changes"), paneEdited);
            QVERIFY2(QFileInfo(root.path() + "/gen/release/gen.bin").size() > 0,
                     qPrintable(w.ui->textBrowser->toPlainText()));
            if (paneEdited)
                QVERIFY(readFile(projectFile).contains("XTAL_FREQ = 12"));
            sources = w.getProject()->cSources;
            libraries = w.getProject()->libraries;
        }

        // The next session reads from the file what the build used.
        Window win;
        Tarvik& w = win.w;
        // The project path is put at the front of the prepared answers, so it is what the file
        // dialog of Open Project returns.
        recorder.answers.prepend(projectFile);
        w.ui->actionOpen_Project->trigger();
        QVERIFY(w.getProject());
        for (const QString& file : {QString("main.c"), QString("TIMER0conf.c")})
            QVERIFY2(sources.contains(file) && w.getProject()->cSources.contains(file), qPrintable(file));
        QCOMPARE(w.getProject()->libraries, libraries);
        QVERIFY(libraries.contains("CORE"));
        // Opening a project must not leave its editor marked as modified, or the user would be
        // asked to save a file nobody touched.
        QVERIFY(!w.getProject()->projectEditor->document()->isModified());
    }

    // A new project of every technology: UART0 and timer 0 configured through
    // their dialogs, Generate Code from the Design menu, then Build with the
    // installation's toolchain, without a warning.
    void newProjectBuilds_data()
    {
        QTest::addColumn<int>("tech");
        QTest::addColumn<QString>("mode");
        // Each of the six technologies is built in slave mode; the two rows after the loop add the
        // other processor modes on one technology each, which keeps the number of slow builds at
        // eight.
        for (int i = 0; i < 6; ++i)
            QTest::newRow(QByteArray::number(i) + " slave") << i << "SLAVE";
        QTest::newRow("0 master") << 0 << "MASTER";
        QTest::newRow("3 standalone") << 3 << "STANDALONE";
    }
    void newProjectBuilds()
    {
        QFETCH(int, tech);
        QFETCH(QString, mode);
        PromptRecorder recorder;
        QTemporaryDir root;
        Window win;
        Tarvik& w = win.w;
        projDialog* d = w.projectDialog;
        d->dirEdit->setText(root.path());
        d->nameEdit->setText("demo");
        d->techButtons.at(tech)->setChecked(true);
        d->okButton->click();
        QVERIFY(w.getProject());
        QVERIFY(w.designWindow);
        // A QPointer becomes null when its object is deleted. If saving or building replaced the
        // design with a new one, the comparison further down would fail even if the new one had
        // the same address.
        const QPointer<KTDesign> design = w.designWindow;
        KTChipView* view = w.designWindow->chipView();
        choose(view->getBlockByName("UART0"), "UART");
        pressOk(view->getBlockByName("SYSTEM"));
        pressOk(view->getBlockByName("UART0"));
        KTBlock* timer = view->getBlockByName("TIMER0");
        choose(timer, "Timer");
        pressOk(timer);
        // The choice goes through the menu, so the visible texts "Slave" and "Master" are needed
        // here and not the upper-case function names that goldenFiles selects directly.
        if (mode != "STANDALONE")
            choose(view->getProcessorBlock(), mode == "SLAVE" ? "Slave" : "Master");
        QCOMPARE(view->processorMode(), mode == "SLAVE" ? SLAVE : mode == "MASTER" ? MASTER : STANDALONE);
        w.ui->actionGenerate_Code->trigger();
        // No field of the timer was edited, so this call also checks the dialog's default values.
        // The file itself is the failure message.
        QVERIFY2(readFile(root.path() + "/demo/TIMER0conf.c").contains("RT_T0_SetTimer(1, 1000, 0);"),
                 readFile(root.path() + "/demo/TIMER0conf.c"));

        // Saving first leaves Build nothing to ask, which the check for no messages at the end
        // relies on. The output is cleared next so that the scan below sees the text of the build
        // alone.
        w.ui->actionSave_Project->trigger();
        w.clearOutputWindow();
        w.ui->actionBuild->trigger();
        KTProject* project = w.getProject();
        QVERIFY(waitForBuildQueue(project));
        const QString output = w.ui->textBrowser->toPlainText();
        QStringList problems;
        // A line counts as a problem if it contains "ERR:" in exactly that spelling or "warning"
        // in any case; two known notes are exempt. The lines are collected first so that a failure
        // shows them together.
        for (const QString& line : output.split('\n'))
            // The converter's note on the runtime's data sections is about the
            // image layout of every such program, not about generated code.
            if ((line.contains("ERR:") || line.contains("warning", Qt::CaseInsensitive))
                && !line.contains("convert: warning: section")
                // The listing parser's verdict is the debug information's concern.
                && !line.contains("GCC debug info corrupted"))
                problems << line;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QVERIFY2(QFileInfo(root.path() + "/demo/release/demo.bin").size() > 0, qPrintable(output));
        const QByteArray saved = readFile(root.path() + "/demo/demo.tvk");
        QVERIFY2(saved.contains("TIMER0conf.c") && saved.contains("main.c"), saved);

        // The design outlived Save and Build: Generate Code again configures
        // every block, SYSTEM's clocks first, and keeps their files listed.
        QCOMPARE(w.designWindow, design.data());
        w.ui->actionGenerate_Code->trigger();
        const QByteArray main = readFile(root.path() + "/demo/main.c");
        // indexOf gives -1 for a call that is absent. The check for system > 0 covers SYSTEM, and
        // an absent configUART0 or configTIMER0 fails as well, because no position is below -1.
        const int system = main.indexOf("configSYSTEM();");
        QVERIFY2(system > 0 && system < main.indexOf("configUART0();") && system < main.indexOf("configTIMER0();"),
                 main);
        for (const char* file : {"SYSTEMconf.c", "UART0conf.c", "TIMER0conf.c"})
            QVERIFY2(w.getProject()->cSources.contains(file), file);
        QVERIFY(recorder.records.isEmpty());
    }
};

// The macro creates the QApplication that the widgets need. The class with Q_OBJECT is declared in
// this source file and not in a header, so the moc output has to be included here.
QTEST_MAIN(TestDesignerCode)
#include "test_designercode.moc"
