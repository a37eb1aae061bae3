// Build from the main window: the Build action on an example project, the
// actions off while the build runs, the output pane, a compiler error in red.
#include "globals.h"
#include "buildwait.h"
#include "ktproject.h"
#include "processthread.h"
#include "prompts.h"
#include "tarvik.h"
#include "tarvikform.h"

#include <QAction>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

static QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TestBuildWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;

    static bool waitIdle(Tarvik* w)
    {
        return waitForBuildQueue(w->project);
    }

    static QList<bool> buildActionStates(Tarvik* w)
    {
        QList<bool> on;
        for (QAction* a : {w->ui->actionBuild, w->ui->actionBuild_Debug, w->ui->actionBuild_Library,
                           w->ui->actionClean, w->ui->actionClean_Library})
            on << a->isEnabled();
        return on;
    }

    // A window with a copy of the installed example uartecho open from dir;
    // null when the example is not installed.
    static Tarvik* openExampleCopy(const QString& dir)
    {
        const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
        const QString example = inst + "/example/basic/uartecho";
        if (!QFile::exists(example + "/uartecho.tvk"))
            return nullptr;
        QDir().mkpath(dir);
        for (const QFileInfo& f : QDir(example).entryInfoList(QDir::Files))
            QFile::copy(f.filePath(), dir + "/" + f.fileName());
        QDir::setCurrent(inst + "/bin");
        auto* w = new Tarvik(qApp);
        w->openProject(dir + "/uartecho.tvk");
        return w;
    }

private slots:
    void buildActionOnExample()
    {
        const QString dir = tmp.path() + "/with blank/uartecho";
        std::unique_ptr<Tarvik> w(openExampleCopy(dir));
        if (!w)
            QSKIP("the example uartecho is not installed");
        QVERIFY(w->project);
        w->ui->textBrowser->clear();

        w->ui->actionBuild->trigger();
        QVERIFY(w->project->buildQueue->isBusy());
        QCOMPARE(buildActionStates(w.get()), QList<bool>({false, false, false, false, false}));
        QVERIFY(waitIdle(w.get()));
        QCOMPARE(buildActionStates(w.get()), QList<bool>({true, true, true, true, true}));
        const QString out = w->ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("Executable file size "), qPrintable(out.right(600)));
        QVERIFY2(!out.contains("ERR:"), qPrintable(out));
        const QByteArray image = readFile(dir + "/release/uartecho.bin");
        QVERIFY(image.size() > 48 + 4 * 46);

        // A syntax error: the build stops with the compiler's message in red.
        QFile src(dir + "/main.c");
        QVERIFY(src.open(QIODevice::Append));
        src.write("\nint broken(void) { return 1 }\n");
        src.close();
        QVERIFY(src.open(QIODevice::Append));
        QVERIFY(src.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        src.close();
        w->ui->textBrowser->clear();
        w->ui->actionBuild->trigger();
        QVERIFY(waitIdle(w.get()));
        const QString failed = w->ui->textBrowser->toPlainText();
        QVERIFY2(failed.contains("ERR: ") && failed.contains(" error: "), qPrintable(failed));
        QVERIFY(!failed.contains("Executable file size"));
        QVERIFY(w->ui->textBrowser->toHtml().contains("#ff0000"));
        // The image of the last good build stays as it was.
        QCOMPARE(readFile(dir + "/release/uartecho.bin"), image);
        QVERIFY(prompts.records.isEmpty());
    }

    // A Build Debug whose link fails wrote no program: its tables are not
    // valid debug tables.
    void failedLinkLeavesNoDebugTables()
    {
        const QString dir = tmp.path() + "/unlinked/uartecho";
        std::unique_ptr<Tarvik> w(openExampleCopy(dir));
        if (!w)
            QSKIP("the example uartecho is not installed");
        QVERIFY(w->project);
        w->ui->actionBuild_Debug->trigger();
        QVERIFY(waitIdle(w.get()));
        QVERIFY2(w->project->isDebugBuild(), qPrintable(w->ui->textBrowser->toPlainText().right(600)));

        QFile src(dir + "/main.c");
        QVERIFY(src.open(QIODevice::Append));
        src.write("\nvoid never_defined(void);\nvoid calls_it(void) { never_defined(); }\n");
        src.close();
        w->ui->textBrowser->clear();
        w->ui->actionBuild_Debug->trigger();
        QVERIFY(waitIdle(w.get()));
        const QString out = w->ui->textBrowser->toPlainText();
        QVERIFY2(out.contains("undefined reference"), qPrintable(out.right(600)));
        QVERIFY(!out.contains("Executable file size"));
        QVERIFY(!w->project->isDebugBuild());
    }

    // Saving before a build reads the project again; the breakpoints stay
    // with the program on the MCU.
    void buildAfterSaveKeepsBreakpoints()
    {
        std::unique_ptr<Tarvik> w(openExampleCopy(tmp.path() + "/saved/uartecho"));
        if (!w)
            QSKIP("the example uartecho is not installed");
        QVERIFY(w->project);
        BreakpointRecord bp;
        bp.file = "main.c";
        bp.line = 3;
        bp.enabled = true;
        w->breakpoints.append(bp);
        w->getProjEditor()->document()->setModified(true);

        prompts.clear();
        prompts.answers << int(QMessageBox::Save);
        w->ui->actionBuild->trigger();
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(prompts.records.first().text, QString("The following files have been modified."));
        QCOMPARE(w->breakpoints.size(), 2);
        QCOMPARE(w->breakpoints.at(1).line, 3);
        QVERIFY(waitIdle(w.get()));
        prompts.clear();
    }
};

QTEST_MAIN(TestBuildWindow)
#include "test_buildwindow.moc"
