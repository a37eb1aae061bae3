// Names the user reaches while typing and reading, through the main window
// on a project as New Project writes it: completion offers the names of the
// project's headers (listed or only found in its folder), and Follow Symbol
// lands on the line that defines the name, in view.

#include <QtTest>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>

#include "kteditor.h"
#include "ktproject.h"
#include "projdialog.h"
#include "prompts.h"
#include "qcodeeditor.h"
#include "tarvik.h"
#include "../shellwindow/shellfixture.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void appendFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(bytes);
}

// The 1-based line of the text that holds the marker.
int lineOf(const QByteArray& text, const QByteArray& marker)
{
    const int at = text.indexOf(marker);
    return at < 0 ? -1 : text.left(at).count('\n') + 1;
}

// Lines of filler, so that a definition and its use are a screen apart.
QByteArray filler(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "/* filler " + QByteArray::number(i) + " */\n";
    return text;
}

// The program the user writes into a new project: add is defined at its top
// and called near its end; twice is defined far down in another source.
const QByteArray conf9 = "#define PUMP_RATE 7\n#define PUMP_MAX 12\n";
const QByteArray mainSource = "#include \"conf9.h\"\n\nint twice(int v);\n\nint add(int a, int b)\n{\n"
                              "    return a + b;\n}\n\n"
                              + filler(70)
                              + "int main(void)\n{\n    int x = add(1, PUMP_RATE);\n    return twice(x);\n}\n";
const QByteArray utilSource = filler(60) + "int twice(int v)\n{\n    return v + v;\n}\n" + filler(40);

bool activate(QWidget* window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// A new window, shown and active, that opens the project and then its main.c
// (Open Project, File > Open), the text cursor at the end of main.c.
struct Session
{
    PromptRecorder prompts;
    Window win;
    Tarvik& w = win.w;
    KTEditor* main = nullptr;

    explicit Session(const QString& projectFile)
    {
        w.resize(1000, 800);
        w.show();
        if (!activate(&w))
            return;
        prompts.answers.prepend(projectFile);
        w.ui->actionOpen_Project->trigger();
        const QString mainFile = QFileInfo(projectFile).absolutePath() + "/main.c";
        prompts.answers.prepend(mainFile);
        w.ui->actionOpen_File->trigger();
        main = w.findEditor(mainFile);
        if (!main)
            return;
        w.showEditor(main);
        main->codeEditor()->setFocus();
        QTest::keyClick(main->codeEditor(), Qt::Key_End, Qt::ControlModifier);
    }
    ~Session()
    {
        for (KTEditor* e : qAsConst(w.editors))
            e->codeEditor()->document()->setModified(false);  // nothing left to ask at the end
    }
    // Only the two file dialogs of the way in were shown.
    bool askedNothingElse() const { return prompts.titles() == QStringList({"Open Project", "Open File"}); }
};

} // namespace

class TestSymbolRoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // New Project in a window of its own, then the user's files written into
    // its folder; the path of its project file.
    QString newProject(const QString& name, const QString& headerPath, bool listed)
    {
        const QString root = dir->path();
        {
            PromptRecorder prompts;
            Window win;
            projDialog* d = win.w.projectDialog;
            d->dirEdit->setText(root);
            d->nameEdit->setText(name);
            d->techButtons.at(0)->setChecked(true);
            d->okButton->click();
            if (!win.w.getProject() || !prompts.records.isEmpty())
                return QString();
        }
        const QString folder = root + "/" + name;
        const QString projectFile = folder + "/" + name + ".tvk";
        writeFile(folder + "/main.c", mainSource);
        writeFile(folder + "/util.c", utilSource);
        writeFile(folder + "/" + headerPath, conf9);
        if (listed)
            appendFile(projectFile, "HEADERS = " + headerPath.toUtf8() + "\n");
        return projectFile;
    }

private slots:
    void init()
    {
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
    }

    // "PU" typed, or "P" and Ctrl+Space, in main.c offers the macros of the
    // header wherever the project has it.
    void completionOffersTheProjectsHeaders_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("keys");
        for (const char* header : {"conf9.h", "inc/conf9.h"}) {
            for (bool listed : {false, true}) {
                for (const char* keys : {"PU", "P, Ctrl+Space"}) {
                    const QByteArray row = QByteArray(header) + (listed ? ", listed, " : ", found in the folder, ")
                                           + keys;
                    QTest::newRow(row.constData()) << header << listed << keys;
                }
            }
        }
    }
    void completionOffersTheProjectsHeaders()
    {
        QFETCH(QString, header);
        QFETCH(bool, listed);
        QFETCH(QString, keys);
        const QString projectFile = newProject("comp", header, listed);
        QVERIFY(!projectFile.isEmpty());

        Session session(projectFile);
        KTEditor* tab = session.main;
        QVERIFY(tab);
        QCodeEditor* editor = tab->codeEditor();
        QTest::keyClick(editor, Qt::Key_Return);
        if (keys == "PU") {
            QTest::keyClicks(editor, "PU");
        } else {
            QTest::keyClicks(editor, "P");
            QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
        }
        QCompleter* completer = tab->getCompleter();
        QVERIFY(completer->popup()->isVisible());
        QStringList offered;
        for (int row = 0; row < completer->completionModel()->rowCount(); ++row)
            offered << completer->completionModel()->index(row, 0).data().toString();
        QVERIFY2(offered.contains("PUMP_RATE") && offered.contains("PUMP_MAX"), qPrintable(offered.join(',')));
        QTest::keyClick(completer->popup(), Qt::Key_Escape);
        QVERIFY2(session.askedNothingElse(), qPrintable(session.prompts.titles().join(',')));
    }

    // A double click on a name and "Follow Symbol Under Cursor": the tab that
    // defines it is in front, its cursor on the line of the name and that
    // line in view, whether the definition is above in the same file, in
    // another source or in a header found in the folder.
    void followLandsOnTheDefinition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::newRow("same file, above") << "add" << "main.c" << lineOf(mainSource, "int add(");
        QTest::newRow("another source") << "twice" << "util.c" << lineOf(utilSource, "int twice(");
        QTest::newRow("header found in the folder") << "PUMP_RATE" << "conf9.h" << lineOf(conf9, "PUMP_RATE");
    }
    void followLandsOnTheDefinition()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(int, line);
        const QString projectFile = newProject("follow", "conf9.h", false);
        QVERIFY(!projectFile.isEmpty());
        const QString folder = QFileInfo(projectFile).absolutePath();

        Session session(projectFile);
        Tarvik& w = session.w;
        QVERIFY(session.main);
        // The use near the end is in view, the definition of add is not.
        QCodeEditor* editor = session.main->codeEditor();
        const int useLine = lineOf(mainSource, name == "twice" ? "return twice(" : "add(1, PUMP_RATE)");
        const QTextBlock use = editor->document()->findBlockByNumber(useLine - 1);
        QTextCursor at(use);
        at.setPosition(use.position() + use.text().indexOf(name) + 1);
        const QPoint point = editor->cursorRect(at).center();
        QVERIFY(editor->viewport()->rect().contains(point));

        QString offered;
        QCodeEditor::setMenuRunner([&](QMenu* menu, const QPoint&) {
            offered = menu->actions().value(0)->text();
            return menu->actions().value(0);
        });
        QTest::mouseDClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QCodeEditor::setMenuRunner(nullptr);
        QCOMPARE(offered, QString("Follow Symbol Under Cursor"));

        KTEditor* defining = w.findEditor(folder + "/" + file);
        QVERIFY(defining);
        QCOMPARE(w.ui->fileTabs->currentWidget(), defining);
        QCodeEditor* target = defining->codeEditor();
        QCOMPARE(target->textCursor().blockNumber() + 1, line);
        const QTextBlock block = target->document()->findBlockByNumber(line - 1);
        const QRect shown = target->cursorRect(QTextCursor(block));
        QVERIFY2(target->viewport()->rect().contains(shown),
                 qPrintable(QString("line %1 at y %2..%3, view 0..%4").arg(line).arg(shown.top()).arg(shown.bottom())
                                .arg(target->viewport()->height())));
        QVERIFY2(session.askedNothingElse(), qPrintable(session.prompts.titles().join(',')));
    }
};

QTEST_MAIN(TestSymbolRoad)
#include "test_symbolroad.moc"
