// Breakpoints across a file that another program changed, on the simulated
// MCU in a project as New Project writes it: main.c opened with File > Open,
// Build Debug, Upload, the Debugger on and breakpoints typed; another program
// writes main.c anew; Build Debug reads the tab again, then Upload and Start
// Debugging. For each edit (lines added, removed, moved or edited above,
// below and on the breakpoint's line): the line each breakpoint stands on
// (by the text the user marked, in the new text), its gutter marker, info b,
// the line that names a breakpoint whose code is gone, and the halt, whose
// line is compared with the compiler's line table at the program counter
// the MCU saved and with the text shown.
#include <QtTest>

#include <QMenu>
#include <QTemporaryDir>

#include "kteditor.h"
#include "simroad.h"
#include "testshard.h"

namespace {

const char* const Program = "#include \"rtlib2.h\"\n"
                            "\n" SIMROAD_COUNT_AND_ADD
                            "\n"
                            "int acc;\n"
                            "\n"
                            "int scale(int v, int k)\n"
                            "{\n"
                            "    return v * k;\n"
                            "}\n"
                            "\n"
                            "int main(void)\n"
                            "{\n"
                            "    int i = 1;\n"
                            "    while (1) {\n"
                            "        acc = scale(i, 3);\n"
                            "        total = add(total, 2);\n"
                            "        puts0(\"x\");\n"
                            "        total = add(total, 2);\n"
                            "        delay(100);\n"
                            "        i++;\n"
                            "    }\n"
                            "}\n";

// The line of a text that a mark names: "text" its first line, "text#n" its
// n-th line (blanks at both ends not compared); -1 when none.
int lineOfMark(const QString& source, const QString& mark)
{
    const QString text = mark.section('#', 0, 0);
    int left = mark.contains('#') ? mark.section('#', 1).toInt() : 1;
    const QStringList lines = source.split('\n');
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).trimmed() == text && --left == 0)
            return i + 1;
    return -1;
}

QString lineText(const QString& source, int line)
{
    return source.split('\n').value(line - 1).trimmed();
}

// The first occurrence of each "from" replaced by its "to" ({from, to, ...}).
QString edited(QString text, const QStringList& edits)
{
    for (int k = 0; k + 1 < edits.size(); k += 2) {
        const int at = text.indexOf(edits.at(k));
        if (at >= 0)
            text.replace(at, edits.at(k).size(), edits.at(k + 1));
    }
    return text;
}

} // namespace

class TestBreakpointMoves : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    int projects = 0;

private slots:
    void init() { TESTSHARD_SKIP_OTHERS(); }
    void editByAnotherProgram_data();
    void editByAnotherProgram();
};

void TestBreakpointMoves::editByAnotherProgram_data()
{
    QTest::addColumn<QStringList>("marks");     // lines of Program the user marks
    QTest::addColumn<QStringList>("edits");     // another program's edit of main.c (empty: emptied)
    QTest::addColumn<QStringList>("follows");   // the line each mark then stands on; "": gone

    const QString call = "total = add(total, 2);";
    const QString top = "#include \"rtlib2.h\"\n";
    const QStringList onTop{top, "/* counts by two */\n/* and prints */\n" + top};
    QTest::newRow("lines added above") << QStringList{call} << onTop << QStringList{call};
    QTest::newRow("lines removed above") << QStringList{call} << QStringList{top + "\nint count;\n", top}
                                         << QStringList{call};
    QTest::newRow("lines added below") << QStringList{call}
                                       << QStringList{"        i++;\n", "        i++;\n        count++;\n"}
                                       << QStringList{call};
    QTest::newRow("lines removed below") << QStringList{call} << QStringList{"        i++;\n", ""}
                                         << QStringList{call};
    QTest::newRow("one removed above, one added below: equal counts")
        << QStringList{call} << QStringList{top + "\n", top, "delay(100);\n", "delay(100);\n        count++;\n"}
        << QStringList{call};
    QTest::newRow("the line edited in place")
        << QStringList{call} << QStringList{call, "total = add(total, 3);"} << QStringList{"total = add(total, 3);"};
    QTest::newRow("the line edited in place, lines added above")
        << QStringList{call}
        << onTop + QStringList{"acc = scale(i, 3);", "acc = scale(i, 5);", call, "total = add(total, 3);"}
        << QStringList{"total = add(total, 3);"};
    QTest::newRow("a line whose text stands twice")
        << QStringList{call + "#2"} << QStringList{top, "// counts\n" + top, "delay(100)", "delay(200)"}
        << QStringList{call + "#2"};
    QTest::newRow("the line moved below others")
        << QStringList{"acc = scale(i, 3);"}
        << QStringList{"        acc = scale(i, 3);\n", "", "delay(100);\n", "delay(100);\n        acc = scale(i, 3);\n"}
        << QStringList{"acc = scale(i, 3);"};
    QTest::newRow("the line replaced by another statement")
        << QStringList{call} << QStringList{call, "count = 7;"} << QStringList{""};
    QTest::newRow("the line deleted") << QStringList{call} << QStringList{"        " + call + "\n", ""}
                                      << QStringList{""};
    QTest::newRow("the file emptied") << QStringList{call, "acc = scale(i, 3);"} << QStringList()
                                      << QStringList{"", ""};
    QTest::newRow("a line added above: main's { now at the line's number")
        << QStringList{"int i = 1;"} << QStringList{top, "// loops\n" + top} << QStringList{"int i = 1;"};
}

void TestBreakpointMoves::editByAnotherProgram()
{
    QFETCH(QStringList, marks);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, follows);
    const QString program = QString::fromLatin1(Program);

    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    const int tech = SimTechnology::names().indexOf("T4");
    SimMcuPersona sim{tech, SimMcuPersona::romGenerationOf(tech)};
    McuPeer peer;
    Tarvik w(qApp);
    simroad::RoadUser user(w, sim);
    simroad::DisconnectAtEnd disconnect{w};
    w.disableLogOutput();
    w.resize(1000, 800);
    w.show();
    const QString name = QString("moves%1").arg(++projects);
    QVERIFY(simroad::newProject(w, tmp.path() + "/" + name, name, "T4", Program));
    const QString main = w.project->getPath() + "/main.c";
    user.folder = main;
    w.ui->actionOpen_File->trigger();
    KTEditor* tab = w.findEditor(main);
    QVERIFY(tab);
    const auto output = [&w] { return w.ui->textBrowser->toPlainText(); };
    const auto typed = [&w](const QString& line) {
        w.ui->lineEdit->setText(line);
        QTest::keyClick(w.ui->lineEdit, Qt::Key_Return);
    };
    // info b, as "main.c:line en|dis" each.
    const auto infoB = [&] {
        w.ui->textBrowser->clear();
        typed("info b");
        QStringList listed;
        for (const QString& row : output().split('\n')) {
            const QStringList fields = row.trimmed().split('\t');
            if (fields.size() == 3)
                listed << QFileInfo(fields.at(1)).fileName() + " " + fields.at(2);
        }
        return listed;
    };
    const auto uploadAndDebugger = [&] {
        const QString failed = simroad::uploadOnce(w);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        if (!w.ui->menuDebug->isEnabled())
            w.ui->actionDebugger->trigger();
        QVERIFY2(QTest::qWaitFor([&] { return w.mcuState == 3 && w.ui->actionStart_Debugging->isEnabled(); },
                                 30000),
                 qPrintable(output().right(2000)));
    };

    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    QVERIFY2(w.project->latestReading().debugTablesValid, qPrintable(output().right(2000)));
    QVERIFY(simroad::connectToSim(w, peer, sim, 19200));
    uploadAndDebugger();
    if (QTest::currentTestFailed())
        return;
    QStringList marked;
    for (const QString& mark : marks) {
        const int line = lineOfMark(program, mark);
        QVERIFY(line > 0);
        typed("b main.c:" + QString::number(line));
        marked << "main.c:" + QString::number(line) + " en";
    }
    QCOMPARE(infoB(), marked);

    // Another program writes main.c; Build Debug reads its tab again.
    const QString now = edits.isEmpty() ? QString() : edited(program, edits);
    QVERIFY(edits.isEmpty() || now != program);
    {
        QFile file(main);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(now.toLatin1());
    }
    w.ui->textBrowser->clear();
    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    const QString atBuild = output();
    QCOMPARE(tab->text(), now);

    QStringList listed;
    QStringList gone;
    QVector<int> lines;
    for (int k = 0; k < marks.size(); ++k) {
        if (follows.at(k).isEmpty()) {
            gone << "main.c:" + QString::number(lineOfMark(program, marks.at(k)));
            continue;
        }
        const int line = lineOfMark(now, follows.at(k));
        QVERIFY2(line > 0, qPrintable(follows.at(k)));
        lines << line;
        listed << "main.c:" + QString::number(line) + " en";
    }
    std::sort(lines.begin(), lines.end());
    // The line that says which breakpoints are gone, once; none when none is.
    const QString goneLine = "the code of the breakpoint" + QString(gone.size() > 1 ? "s" : "") + " at "
                             + gone.join(", ") + " is gone from it";
    QCOMPARE(atBuild.count("is gone from it"), gone.isEmpty() ? 0 : 1);
    QVERIFY2(gone.isEmpty() || atBuild.contains(goneLine), qPrintable(atBuild.right(2000)));
    QCOMPARE(infoB(), listed);
    QVector<int> markers = tab->getBreakpointLines();
    std::sort(markers.begin(), markers.end());
    QCOMPARE(markers, lines);
    QCOMPARE(tab->getDisabledBreakpointLines(), QVector<int>());
    if (now.isEmpty())
        return;   // nothing to build, upload or halt in

    QVERIFY2(w.project->latestReading().debugTablesValid, qPrintable(atBuild.right(2000)));
    uploadAndDebugger();
    if (QTest::currentTestFailed())
        return;
    w.ui->textBrowser->clear();
    if (lines.isEmpty()) {
        w.ui->actionStart_Debugging->trigger();
        QVERIFY2(output().contains("Start Debugging: no breakpoint is enabled"), qPrintable(output()));
        return;
    }
    QVERIFY2(simroad::haltThrough(w, sim, w.ui->actionStart_Debugging),
             qPrintable(simroad::whereTheRoadStands(w, sim)));
    const QString elf = tmp.path() + "/" + name + ".elf";
    QVERIFY2(simlines::relinkWithSymbols(w.project->getPath(), w.project->getBinaryPath(), elf).isEmpty(), "relink");
    const int halt = simroad::compiledLine(elf, "main.c", sim.mcu.word(0x01001FF8u));
    QCOMPARE(halt, lines.first());
    QCOMPARE(w.stopLocation.line, halt);
    QCOMPARE(tab->currentDebugLine(), halt);
    QCOMPARE(lineText(tab->text(), halt), follows.first().section('#', 0, 0));
    QVERIFY2(!output().contains("ERR:"), qPrintable(output()));
}

QTEST_MAIN(TestBreakpointMoves)
#include "test_breakpointmoves.moc"
