/*
 * Drives the main window through its actions and project calls, and checks that window and open
 * project stay in step. Each test makes its own Window, so no project carries over to the next.
 * The image test opens a project from files in a temporary folder, while the others that need one
 * hand a bare KTProject to setProject. Technology and load address are set on one side and read
 * back on the other. Where a build or an address lookup depends on the project's state, that state
 * is put in before the action runs.
 */
#include <QtTest>

#include <QAction>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "recordsetup.h"
#include "debugrecords.h"

#include "ktdebugmon.h"
#include "ktproject.h"
#include "panewriter.h"
#include "projdialog.h"
#include "prompts.h"
#include "tarvik.h"
#include "tarvikform.h"
#include "../shellwindow/shellfixture.h"
#include "xcompilerdialog.h"

class TestShellProject : public QObject
{
    Q_OBJECT

private slots:
    // Open Project and Save Project keep the image the last build left, so
    // the Load Program dialog offers it without another build.
    void projectKeepsItsBuiltImage()
    {
        PromptRecorder recorder;
        QTemporaryDir dir;
        const QString folder = dir.path() + "/demo";
        QVERIFY(QDir().mkpath(folder + "/release"));
        QVERIFY(QDir().mkpath(folder + "/debug"));
        const auto write = [](const QString& file, const QString& text) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.toLatin1());
        };
        write(folder + "/demo.tvk", "TECH = T5\nTARGET = demo\n");
        write(folder + "/release/demo.bin", "image");
        Window win;
        Tarvik& w = win.w;
        w.openProject(folder + "/demo.tvk");
        QVERIFY(w.getProject());
        // The only image there is the release one, and its path is given relative to the project's
        // folder.
        QCOMPARE(w.getProject()->getBinaryPath(), QString("release/demo.bin"));
        w.ui->actionSave_Project->trigger();
        QCOMPARE(w.getProject()->getBinaryPath(), QString("release/demo.bin"));

        // A later debug build's image is the newer one.
        write(folder + "/debug/demo.bin", "image");
        QFile debugImage(folder + "/debug/demo.bin");
        QVERIFY(debugImage.open(QIODevice::ReadWrite));
        // Both images are written within moments of each other, so their own times might not tell
        // them apart. A minute ahead makes the debug image clearly the newer one. The file is open
        // because setFileTime works only on an open file.
        QVERIFY(debugImage.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        debugImage.close();
        w.ui->actionSave_Project->trigger();
        QCOMPARE(w.getProject()->getBinaryPath(), QString("debug/demo.bin"));
    }

    void technologyFollowsTheProject()
    {
        Window win;
        Tarvik& w = win.w;
        w.setTechnology("T5");  // no project: the window alone
        QCOMPARE(w.getTechnology(), QString("T5"));
        QVERIFY(!w.getProject());

        auto* project = new KTProject(&w);
        w.setProject(project);
        w.setTechnology("Y6");
        QCOMPARE(project->getTech(), QString("Y6"));
        QCOMPARE(w.getTechnology(), QString("Y6"));
        QCOMPARE(w.getRomVersion(), 3);  // the project's side of the change

        // The other direction: a change made on the project must reach the window as well.
        project->setTech("T4");
        QCOMPARE(w.getTechnology(), QString("T4"));
        QCOMPARE(project->getTech(), QString("T4"));
    }

    void loadAddressFollowsTheProject()
    {
        Window win;
        Tarvik& w = win.w;
        w.setLoadAddress("1000000");
        QCOMPARE(w.getLoadAddress(), QString("1000000"));

        auto* project = new KTProject(&w);
        w.setProject(project);
        w.setLoadAddress("1000100");
        QCOMPARE(project->getTargetAddress(), QString("1000100"));

        // The value is kept as text, so the prefix must come back just as it was given.
        project->setTargetAddress("0x1000100");  // another spelling is another value
        QCOMPARE(w.getLoadAddress(), QString("0x1000100"));
        QCOMPARE(project->getTargetAddress(), QString("0x1000100"));
    }

    void exceptionAddressNamesItsFunction()
    {
        Window win;
        Tarvik& w = win.w;
        auto* project = new KTProject(&w);
        FunctionRecord f;
        f.file = "main.c";
        f.name = "main";
        f.startAddress = "80000000";
        // The end address belongs to the function: 8000003c is still inside main, and 80000040 is
        // past it.
        f.endAddress = "8000003c";
        RecordSetup::inUse(*project).functions << f;
        f.name = "later";
        // The same record under another name covers the same range, so the log shows which of the
        // two the lookup takes.
        RecordSetup::inUse(*project).functions << f;  // the first enclosing one wins
        w.setProject(project);
        // The first line has one address, inside main. The second has one past the end and one
        // that is not hexadecimal; each of these still gets an arrow, with no name after it.
        w.printLog("Exception EPC=8000003c\nEPC=80000040 EPC=zz\n", "red");
        QCOMPARE(w.ui->statusBrowser->toPlainText(),
                 QString("Exception EPC=8000003c--> main.c::main\nEPC=80000040 EPC=zz--> \n--> \n\n"));
    }

    void setProjectReplacesTheOpenOne()
    {
        Window win;
        Tarvik& w = win.w;
        // A QPointer turns null when its object is destroyed, which is how the checks below see
        // whether the window kept or deleted the project.
        QPointer<KTProject> first = new KTProject(&w);
        w.setProject(first);
        w.setProject(first);  // the same project again is kept
        QVERIFY(first);
        auto* second = new KTProject(&w);
        w.setProject(second);
        QVERIFY(!first);
        QCOMPARE(w.getProject(), second);
    }

    void buildCommandsWithoutProjectSaySo()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        for (QAction* a : {w.ui->actionBuild, w.ui->actionBuild_Debug, w.ui->actionBuild_Library, w.ui->actionClean,
                           w.ui->actionClean_Library, w.ui->actionSave_Project})
            a->trigger();
        // Six actions, one line each. The message goes to the text pane, and no prompt is raised.
        QCOMPARE(w.ui->textBrowser->toPlainText().count("ERR: No project loaded"), 6);
        QVERIFY(recorder.records.isEmpty());
    }

    void buildStopsTheTraceOnlyForADebugBuild_data()
    {
        QTest::addColumn<bool>("debugFile");
        QTest::newRow("no DEBUG file: release build, trace goes on") << false;
        QTest::newRow("a DEBUG file: trace stopped, debug build") << true;
    }

    void buildStopsTheTraceOnlyForADebugBuild()
    {
        QFETCH(bool, debugFile);
        Window win;
        Tarvik& w = win.w;
        auto* project = new KTProject(&w);
        if (debugFile)
            project->debugFiles.insert("main.c", 1);
        w.setProject(project);
        // The flag is set directly, so the test needs no running trace to see whether a build
        // stops it.
        w.probeWindow->tracing = true;
        w.ui->actionBuild->trigger();
        QCOMPARE(w.probeWindow->isTracing(), !debugFile);
        QCOMPARE(project->isBuiltForDebug(), debugFile);

        // In the DEBUG file row the build above has cleared the flag, so it is set again before
        // the second build.
        w.probeWindow->tracing = true;
        w.ui->actionBuild_Debug->trigger();  // never touches the trace
        QVERIFY(w.probeWindow->isTracing());
        // In the row without a DEBUG file the project was last built for release, so this also
        // shows Build Debug switching it over.
        QVERIFY(project->isBuiltForDebug());
    }

    void dialogOpeners()
    {
        Window win;
        Tarvik& w = win.w;
        w.ui->actionCross_Compiler_Configure->trigger();
        QVERIFY(w.compilerDialog->isVisible());
        w.compilerDialog->hide();
        w.ui->actionNew_Project->trigger();
        QVERIFY(w.projectDialog->isVisible());
        w.projectDialog->hide();
        w.ui->actionDesignWindow->trigger();  // no designer yet: nothing
        QVERIFY(!w.designWindow);
    }
};

// The tests show real widgets, so they need the full QApplication that this macro makes.
QTEST_MAIN(TestShellProject)
#include "test_shellproject.moc"
