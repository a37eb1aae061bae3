/*
 * Runs the compiler dialog against the global tool paths and options, with empty files in a
 * temporary folder standing in for the tools. initTestCase() makes those files once; each test
 * then calls defaults(), because the settings are globals that the test before it may have
 * changed. A test builds the dialog, fills or clicks its widgets, and reads the globals back to
 * see what was stored. PromptRecorder answers the file and folder dialogs from a queue, so nothing
 * waits for a user.
 */
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "globals.h"
#include "projectsettings.h"
#include "prompts.h"
#include "xcompilerdialog.h"

// The cross-compiler dialog against the toolchain settings.
class TestProjectDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir tools;

    // Puts every global the dialog reads into a known state. The folder must be set before
    // setToolchainPaths(), which derives the tool paths from the files it finds there.
    void defaults()
    {
        binDir = "/inst/bin";
        defaultToolchainDir = toolchainDir = tools.path() + "/compiler/bin";
        setToolchainPaths();
        gccOptions = "-c";
        asOptions = "-EL";
        ldOptions = "-N";
        objdumpOptions = "";
        arOptions = "rcs";
    }

private slots:
    void initTestCase()
    {
        QDir().mkpath(tools.path() + "/compiler/bin");
        QDir().mkpath(tools.path() + "/other");
        for (const char* t : {"mips-elf-g++", "mips-elf-gcc", "mips-elf-as", "mips-elf-ld", "mips-elf-objdump",
                              "mips-elf-ar"}) {
            QFile f(tools.path() + "/compiler/bin/" + t);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // This folder holds an assembler only, so a search here finds asPath and must leave the
        // other tools empty.
        QFile f(tools.path() + "/other/x-elf-as");
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    void layoutAndFill()
    {
        defaults();
        xcompilerDialog d;
        QCOMPARE(d.windowTitle(), QString("Setup Xcompiler"));
        QCOMPARE(d.fieldEdits.size(), 11);
        // Only six of the eleven rows have a button, so the two indexes differ: button 1 fills
        // field 2, button 2 fills field 4 and button 5 belongs to field 10.
        QCOMPARE(d.browseButtons.size(), 6);
        QCOMPARE(d.fieldLabels.at(10)->text(), QString("Compiler Path"));
        QCOMPARE(d.browseButtons.at(0)->text(), QString("browser"));
        QCOMPARE(d.fieldEdits.at(0)->text(), toolchainDir + "/mips-elf-g++");  // as the settings stand
        d.updateProgramPaths();
        d.showOptions();
        QCOMPARE(d.fieldEdits.at(0)->text(), QString("mips-elf-g++"));
        QCOMPARE(d.fieldEdits.at(2)->text(), QString("mips-elf-as"));
        QCOMPARE(d.fieldEdits.at(10)->text(), toolchainDir);
        QCOMPARE(d.fieldEdits.at(9)->text(), QString("rcs"));
        d.okButton->click();
        // The bare names shown stand for the programs of the tool folder.
        QCOMPARE(gppPath, toolchainDir + "/mips-elf-g++");
        QCOMPARE(ldPath, toolchainDir + "/mips-elf-ld");
        QCOMPARE(convertPath, QString("/inst/bin/convert"));
        QVERIFY(d.isHidden());
    }

    void browseThenCancelChangesNothing()
    {
        defaults();
        PromptRecorder recorder;
        recorder.answers << QString("/usr/bin/as");
        xcompilerDialog d;
        d.updateProgramPaths();
        d.browseButtons.at(1)->click();
        QCOMPARE(d.fieldEdits.at(2)->text(), QString("/usr/bin/as"));
        d.cancelButton->click();
        QCOMPARE(asPath, toolchainDir + "/mips-elf-as");
        d.updateProgramPaths();   // as the main window refills it on showing
        // A cancelled file dialog keeps the field; OK keeps the full paths.
        d.browseButtons.at(2)->click();
        // The answer queue is empty by now, which counts as a cancel.
        QCOMPARE(d.fieldEdits.at(4)->text(), QString("mips-elf-ld"));
        d.okButton->click();
        QCOMPARE(ldPath, toolchainDir + "/mips-elf-ld");
        QCOMPARE(asPath, toolchainDir + "/mips-elf-as");
        // A path chosen elsewhere is stored as it stands.
        recorder.answers << QString("/usr/bin/as");
        d.browseButtons.at(1)->click();
        d.okButton->click();
        QCOMPARE(asPath, QString("/usr/bin/as"));
    }

    void folderChoiceAppliesAtOnce()
    {
        defaults();
        PromptRecorder recorder;
        recorder.answers << tools.path() + "/other";
        xcompilerDialog d;
        // Unlike the program rows, a chosen folder takes effect without OK: the search runs again,
        // the fields are refilled, and Cancel below does not bring the old folder back.
        d.browseButtons.at(5)->click();
        QCOMPARE(toolchainDir, tools.path() + "/other");
        QCOMPARE(asPath, tools.path() + "/other/x-elf-as");
        QCOMPARE(gccPath, QString());
        QCOMPARE(d.fieldEdits.at(2)->text(), QString("x-elf-as"));
        QCOMPARE(d.fieldEdits.at(0)->text(), QString());
        d.cancelButton->click();
        QCOMPARE(toolchainDir, tools.path() + "/other");
        // A cancelled folder dialog changes nothing.
        d.browseButtons.at(5)->click();
        QCOMPARE(toolchainDir, tools.path() + "/other");
    }

    void folderRowNotStoredByOk()
    {
        defaults();
        xcompilerDialog d;
        d.updateProgramPaths();
        // Text typed into the folder row is dropped by OK, while the option typed into row 7 is
        // stored by the same click.
        d.fieldEdits.at(10)->setText("/elsewhere");
        d.fieldEdits.at(7)->setText("-d");
        d.okButton->click();
        QCOMPARE(toolchainDir, tools.path() + "/compiler/bin");
        QCOMPARE(objdumpOptions, QString("-d"));
    }
};

QTEST_MAIN(TestProjectDialogs)
#include "test_projectdialogs.moc"
