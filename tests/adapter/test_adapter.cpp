// The Halvo adapter and the JTAG flash writer, driven through the main
// window as a user does: a project file, Connect, Upload and the load
// dialog's OK, against the adapter and flash-writer personas.
#include "monitorrig.h"
#include "testshard.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "bootloaderdialog.h"
#include "ktclicklabel.h"
#include "persona_flashwriter.h"
#include "persona_halvo.h"
#include "persona_monitor.h"
#include "persona_probe.h"
#include "simmcu.h"
#include "projdialog.h"
#include "simroad.h"
#include "tarvikform.h"
#include "uploadrig.h"

using UploadRig::countedImage;

namespace {

// The program words of a counted image file, read back from its bytes.
QVector<quint32> programOf(const QByteArray& image)
{
    const int n = int((uchar(image[0]) << 24) | (uchar(image[1]) << 16) | (uchar(image[2]) << 8) | uchar(image[3]));
    QVector<quint32> words;
    for (int at = 4 * (n + 1); at + 4 <= image.size(); at += 4)
        words.append(quint32(uchar(image[at])) | quint32(uchar(image[at + 1])) << 8
                     | quint32(uchar(image[at + 2])) << 16 | quint32(uchar(image[at + 3])) << 24);
    return words;
}

// A main window with a project read from its file, linked to a persona
// through Connect.
struct Road
{
    MonitorRig r;
    QTemporaryDir dir;

    void openProject(const QString& text)
    {
        QDir().mkpath(dir.filePath("prog"));
        const QString path = dir.filePath("prog/prog.tvk");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        f.close();
        r->openProject(path);
    }

    void connectAt(int baud, bool viaAdapter = false)
    {
        r->ui->useDebugInterface->setChecked(viaAdapter);
        r.chooseLine(baud, r->connectionKind == 1);
        r->ui->sportconbtn->click();
    }

    // Upload, then the dialog's OK with the image at the address.
    void upload(const QByteArray& image, const QString& address = "10000000")
    {
        const QString path = dir.filePath("image.bin");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(image);
        f.close();
        r->ui->textBrowser->clear();
        r->ui->actionUpload->trigger();
        QVERIFY2(r->loadDialog->isVisible(), qPrintable(r.prompts.titles().join(", ")));
        r->loadDialog->setLoadTarget(address, path);
        r->loadDialog->okButton->click();
    }

    QString output() const { return r.output(); }
};

// Upload of a user's own project with the dialog as the project fills it,
// "Load to Halvo" as given (a key on the box when it must change); empty
// when the whole program was reported loaded without an error, else the
// output's tail.
QString uploadOwn(Road& road, const QString& image, bool toHalvo)
{
    road.r->ui->textBrowser->clear();
    road.r->ui->actionUpload->trigger();
    bootloaderDialog* d = road.r->loadDialog;
    if (!d->isVisible())
        return "no load dialog: " + road.r.prompts.titles().join(", ");
    if (d->halvoBox->isChecked() != toHalvo)
        QTest::keyClick(d->halvoBox, Qt::Key_Space);
    QTest::keyClick(d->okButton, Qt::Key_Space);
    const QString out = road.output();
    const QString loaded = "Loaded " + QString::number(simroad::programWords(image)) + " line code to 10000000";
    return out.contains(loaded) && !out.contains("ERR:") ? QString() : out.right(1500);
}

// New Project "blink" of the technology as its dialog writes it, the keys
// its users set appended to its project file (LOADTYPE, COM), built with
// Build Debug; the image's path, empty when there is none.
QString newProjectBuilt(Road& road, const QString& tech, const QByteArray& keys)
{
    Tarvik& w = *road.r.w;
    if (!simroad::newProject(w, road.dir.path(), "blink", tech, simroad::tickProgram()))
        return QString();
    if (!keys.isEmpty()) {
        QFile tvk(w.project->getPath() + "/blink.tvk");
        if (!tvk.open(QIODevice::Append))
            return QString();
        tvk.write(keys);
        tvk.close();
        w.openProject(tvk.fileName());
    }
    w.ui->actionBuild_Debug->trigger();
    simroad::waitForBuild(w);
    const QString image = QDir(w.project->getPath()).filePath(w.project->getBinaryPath());
    return QFile::exists(image) ? image : QString();
}

// The same with the load type given, Connected through the adapter (the
// MCU behind it) at 38400.
QString newProjectThroughAdapter(Road& road, HalvoPersona& halvo, McuPersona& mcu, const QString& tech,
                                 const QString& loadType)
{
    road.r.peer.setPersona(&halvo);
    halvo.setTarget(&mcu);
    const QString image =
        newProjectBuilt(road, tech, loadType == "ROM" ? QByteArray() : "LOADTYPE = " + loadType.toLatin1() + "\n");
    if (!image.isEmpty())
        road.connectAt(38400, true);
    return image;
}

// The MCU's reset button answers the boxes while this lives (pressed when
// one asks for it); the answerer before it afterwards.
struct ButtonAnswers
{
    simroad::ResetButton button;
    PromptAnswerer* previous = Prompts::answerer();
    explicit ButtonAnswers(std::function<void()> press) : button(std::move(press)) { Prompts::setAnswerer(&button); }
    ~ButtonAnswers() { Prompts::setAnswerer(previous); }
    ButtonAnswers(const ButtonAnswers&) = delete;
    ButtonAnswers& operator=(const ButtonAnswers&) = delete;
};

// The words of memory from 10000000 on.
QVector<quint32> flashWords(const McuMemory& memory, int count)
{
    QVector<quint32> words;
    for (int k = 0; k < count; ++k)
        words.append(memory.read(0x10000000u + 4u * quint32(k)));
    return words;
}

} // namespace

class TestAdapter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }
    void init() { TESTSHARD_SKIP_OTHERS(); }

    // PROG (or "Load to Halvo") through the adapter found on Connect: the
    // adapter takes the image whatever the MCU's state, without a box, and a
    // changed program loaded over the first one is what its flash holds.
    void halvoLoadTwice_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("loadType");
        QTest::addColumn<bool>("box");
        QTest::newRow("PROG, T5 (load speeds by clock)") << "T5" << "PROG" << false;
        QTest::newRow("PROG, Y6") << "Y6" << "PROG" << false;
        QTest::newRow("Load to Halvo, Y6 ROM") << "Y6" << "ROM" << true;
    }
    void halvoLoadTwice()
    {
        QFETCH(QString, tech);
        QFETCH(QString, loadType);
        QFETCH(bool, box);
        Road road;
        HalvoPersona halvo(9600);
        road.r.peer.setPersona(&halvo);
        road.openProject("TECH = " + tech + "\nTARGET = prog\nLOADTYPE = " + loadType + "\n");
        road.connectAt(38400, true);
        QCOMPARE(halvo.listenRate(), 38400);
        road.r.prompts.clear();
        road.r->loadDialog->halvoBox->setChecked(box);

        const QByteArray first = countedImage(3, 200);
        const QByteArray second = countedImage(3, 150, 0, 0x22400000);
        for (const QByteArray& image : {first, second}) {
            road.upload(image);
            QVERIFY2(road.output().contains("Loaded " + QString::number(programOf(image).size()) + " line code to 10000000"),
                     qPrintable(road.output()));
            QVERIFY2(!road.output().contains("ERR:"), qPrintable(road.output()));
            QCOMPARE(flashWords(halvo.programmer, programOf(image).size()), programOf(image));
        }
        QCOMPARE(road.r.prompts.titles(), QStringList());
        // The adapter kept its rate, the MCU's clock was not asked for.
        QCOMPARE(road.r.peer.lineRate(), 38400);
        for (const QByteArray& line : halvo.lines)
            QVERIFY2(line.startsWith('c') || line.startsWith('b') || line.startsWith("E10000000 ")
                         || line.startsWith("F10000000 "),
                     line.constData());
    }

    // A user's own project through the adapter. Run: no reset request
    // reaches the adapter (it would restart at 9600 and leave the link), so
    // Run says to press the MCU's reset button until the boot ROM answers,
    // then starts the program at its load address; the adapter keeps its
    // rate and takes the next upload. A port lost in the middle of an upload
    // to the adapter says that the upload did not end.
    void ownProjectThroughTheAdapter()
    {
        Road road;
        HalvoPersona halvo(9600);
        MonitorPersona mcu(3);
        road.r.peer.setPersona(&halvo);
        halvo.setTarget(&mcu);
        const QString image =
            simroad::buildOwnProject(*road.r.w, road.dir.path(), "blink", simroad::tickProgram(), "Y6");
        QVERIFY2(!image.isEmpty(), qPrintable(road.output().right(1500)));
        road.connectAt(38400, true);
        QCOMPARE(halvo.listenRate(), 38400);
        const int resets = halvo.resets;
        road.r.prompts.clear();
        QString failed = uploadOwn(road, image, true);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        // Nothing heard from the MCU yet: nothing sent, the reason said.
        road.r.peer.clearReceived();
        road.r->ui->textBrowser->clear();
        road.r->ui->actionRun->trigger();
        QCOMPARE(road.output().trimmed(),
                 QString("ERR: Run: through the Halvo adapter the MCU is not reset from here (the reset request "
                         "would reset the adapter): press the MCU's reset button, then Run"));
        QCOMPARE(road.r.peer.received(), QByteArray());

        // The MCU's reset button: its boot ROM greets, Run jumps.
        mcu.pressReset();
        QTRY_COMPARE(road.r->ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
        road.r->ui->textBrowser->clear();
        road.r->ui->actionRun->trigger();
        QVERIFY2(!road.output().contains("ERR:"), qPrintable(road.output()));
        QTRY_COMPARE(mcu.jumps, QList<quint32>{0x10000000u});
        QCOMPARE(halvo.resets, resets);
        QCOMPARE(halvo.listenRate(), 38400);
        QCOMPARE(road.r->ui->mcuStateLabel->text(), QString("MCU Run in Flash"));

        failed = uploadOwn(road, image, true);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        simroad::waitTerminalDrained(*road.r.w);
        const QString terminal = road.r->getSportWindow()->toPlainText();
        QVERIFY2(!terminal.contains('?') && !terminal.contains(QChar(0xFFFD)), qPrintable(terminal));
        QCOMPARE(road.r.prompts.titles(), QStringList());

        UploadRig::onceSent(road.r.peer, "F10000000 ", [&road] { road.r.peer.hangUp(); });
        QVERIFY(!uploadOwn(road, image, true).isEmpty());
        const QString output = road.output();
        QVERIFY2(output.count("Info: the upload of blink.bin did not end, the MCU may hold part of it") == 1,
                 qPrintable(output));
        QVERIFY2(output.trimmed().endsWith("ERR: Load failed: the serial port was lost"), qPrintable(output));
        QCOMPARE(road.r.prompts.titles(), QStringList{"Serial Port Error"});
    }

    // Loads into the MCU behind the adapter, on a project as New Project
    // writes it (its load type set in the project file): no reset request
    // passes the adapter, which would take it for its own, restart at 9600
    // and leave the link. The reset box asks for the MCU's button, whose
    // greeting lets the load go on; the adapter keeps its rate. FLASH loads
    // into the MCU with the box ticked too, and says so.
    void mcuLoadThroughTheAdapter_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("loadType");
        QTest::addColumn<bool>("box");
        QTest::newRow("Y6 ROM") << "Y6" << "ROM" << false;
        QTest::newRow("Y7 ROM") << "Y7" << "ROM" << false;
        QTest::newRow("T4 FLASH") << "T4" << "FLASH" << false;
        QTest::newRow("T4 FLASH, box ticked") << "T4" << "FLASH" << true;
    }
    void mcuLoadThroughTheAdapter()
    {
        QFETCH(QString, tech);
        QFETCH(QString, loadType);
        QFETCH(bool, box);
        Road road;
        HalvoPersona halvo(9600);
        MonitorPersona mcu(tech.startsWith('Y') ? 3 : 2);
        Tarvik& w = *road.r.w;
        const QString image = newProjectThroughAdapter(road, halvo, mcu, tech, loadType);
        QVERIFY2(!image.isEmpty(), qPrintable(road.output().right(1500)));
        QCOMPARE(halvo.listenRate(), 38400);
        const int resets = halvo.resets;

        // The MCU's reset button, pressed when a box asks for it.
        simroad::ResetButton button([&mcu] { mcu.pressReset(); });
        Prompts::setAnswerer(&button);
        const QString failed = uploadOwn(road, image, box);
        Prompts::setAnswerer(&road.r.prompts);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(button.titles, QStringList{"reset MCU"});
        QCOMPARE(road.output().contains("\"Load to Halvo\" does not apply to load type FLASH"), box);
        QCOMPARE(halvo.resets, resets);
        QCOMPARE(halvo.listenRate(), 38400);
        QFile bin(image);
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QVector<quint32> program = programOf(bin.readAll());
        QCOMPARE(flashWords(mcu.memory, program.size()), program);
        for (const QByteArray& line : halvo.lines)
            QVERIFY2(line.startsWith('c') || line.startsWith('b'), line.constData());
    }

    // A user's New Project through the adapter, on the simulated MCU that
    // runs what it is given (its flash program starts at its reset button),
    // walked as a user walks it: Upload (the reset box: the MCU's button),
    // Tool > Debugger on and off, a further Upload while the boot ROM still
    // answers, Run, then a further Upload and Tool > Debugger while the
    // program runs from flash. No reset request reaches the adapter (it
    // would restart at 9600 and leave the link): the debug start goes alone
    // to the boot ROM that answers, and what a running program cannot take
    // is refused at once in one line, nothing sent, no box. The adapter
    // keeps its rate throughout.
    void roadsThroughTheAdapter_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("loadType");
        for (const char* tech : {"T4", "T5", "D6", "Y5", "Y6", "Y7"})
            for (const char* type : {"ROM", "FLASH", "FLASH_ROM", "ROM2"})
                QTest::newRow(qPrintable(QString(tech) + " " + type)) << tech << type;
    }
    void roadsThroughTheAdapter()
    {
        QFETCH(QString, tech);
        QFETCH(QString, loadType);
        Road road;
        const int techIndex = SimTechnology::names().indexOf(tech);
        HalvoPersona halvo(9600);
        SimMcuPersona mcu(techIndex, SimMcuPersona::romGenerationOf(techIndex));
        QVERIFY2(mcu.mcu.technologyError().isEmpty(), qPrintable(mcu.mcu.technologyError()));
        Tarvik& w = *road.r.w;
        const QString image = newProjectThroughAdapter(road, halvo, mcu, tech, loadType);
        QVERIFY2(!image.isEmpty(), qPrintable(road.output().right(1500)));
        QCOMPARE(halvo.listenRate(), 38400);
        const int resets = halvo.resets;
        road.r.peer.clearReceived();  // Connect's search for the adapter
        ButtonAnswers answers([&mcu] { mcu.pressReset(); });
        simroad::ResetButton& button = answers.button;
        McuPeer& peer = road.r.peer;
        // After each step: the adapter was not reset and listens at the link's rate.
        const auto adapterKept = [&] {
            return halvo.resets == resets && halvo.listenRate() == 38400 && peer.lineRate() == 38400
                   && !peer.received().contains("\x11\x07");
        };

        // The first Upload: the box asks for the MCU's reset button.
        QString failed = uploadOwn(road, image, false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(button.titles, QStringList{"reset MCU"});
        QVERIFY(adapterKept());
        QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in ROM"));

        // Tool > Debugger: the debug start alone to the boot ROM, which greets the debugger.
        peer.clearReceived();
        w.ui->textBrowser->clear();
        w.ui->actionDebugger->trigger();
        QVERIFY2(!road.output().contains("ERR:"), qPrintable(road.output()));
        QVERIFY2(road.output().contains("Debugger on: the MCU's boot ROM serves the debugger (through the Halvo "
                                        "adapter it is not restarted); set breakpoints, then Start Debugging"),
                 qPrintable(road.output()));
        // (The boot ROM is asked once first: a reset's greeting alone does not tell.)
        QCOMPARE(peer.received(), QByteArray("r1f800004 1\r\x14"));
        QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Debug Stage"));
        QVERIFY(w.ui->actionStart_Debugging->isEnabled());
        QVERIFY(adapterKept());

        // Tool > Debugger off: the debug end alone, the boot ROM answers.
        peer.clearReceived();
        w.ui->textBrowser->clear();
        w.ui->actionDebugger->trigger();
        QCOMPARE(road.output().trimmed(), QString("Debugger off: the MCU's boot ROM answers without debugging "
                                                  "(through the Halvo adapter the MCU is not restarted)"));
        QVERIFY(peer.waitForReceived("\x15"));
        McuPeer::spin(200);  // anything after it would have come by now
        QCOMPARE(peer.received(), QByteArray("\x15"));
        QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
        QVERIFY(adapterKept());

        // A further Upload with a program in flash while the boot ROM answers:
        // no box (its button would start that program), the load goes on.
        peer.clearReceived();
        failed = uploadOwn(road, image, false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(button.titles, QStringList{"reset MCU"});
        QVERIFY(adapterKept());

        // Run: the program starts from flash.
        w.ui->textBrowser->clear();
        w.ui->actionRun->trigger();
        QVERIFY2(!road.output().contains("ERR:"), qPrintable(road.output()));
        QTRY_VERIFY(mcu.isRunning());
        QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in Flash"));

        // The program runs from flash: Tool > Debugger is refused at once,
        // nothing sent, no box. Upload takes the MCU's reset button where
        // the reset brings the boot ROM (the flash header names no program),
        // and loads; where the button would start the program again it is
        // refused at once too.
        const QString runs = ": the MCU runs its program and through the Halvo adapter it cannot be taken back to "
                             "its boot ROM (the reset request would reset the adapter, the reset button starts a "
                             "program in flash again): Disconnect, untick \"Use Debug Interface\", Connect to the "
                             "MCU's own UART, then ";
        const auto resetStartsProgram = [&mcu] {
            const uint32_t load = mcu.rom.memory.read(McuMemory::NrvBase);
            return load - SimMcu::FlashBase < SimMcu::FlashSize && mcu.rom.memory.read(load) != 0xFFFFFFFFu;
        };
        for (const QString& action : {QString("Tool > Debugger"), QString("Upload")}) {
            peer.clearReceived();
            w.ui->textBrowser->clear();
            if (action == "Upload" && !resetStartsProgram()) {
                failed = uploadOwn(road, image, false);
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
                QCOMPARE(button.titles, (QStringList{"reset MCU", "reset MCU"}));
                QVERIFY(adapterKept());
                QCOMPARE(w.ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
                button.titles.removeLast();
                // Run again: the program runs from flash for the steps below.
                w.ui->actionRun->trigger();
                QTRY_VERIFY(mcu.isRunning());
                continue;
            }
            if (action == "Upload") {
                QVERIFY(!uploadOwn(road, image, false).isEmpty());
            } else {
                w.ui->actionDebugger->trigger();
                QVERIFY(!w.ui->actionDebugger->isChecked());
            }
            QCOMPARE(road.output().trimmed(), "ERR: " + action + runs + action);
            McuPeer::spin(200);  // what was written would have come by now
            QCOMPARE(peer.received(), QByteArray());
            QCOMPARE(button.titles, QStringList{"reset MCU"});
            QVERIFY(adapterKept());
            QVERIFY(mcu.isRunning());
        }

        // The MCU's reset button: its boot ROM greets and starts the program
        // in flash again when the header names it. An Upload then loads
        // only into a boot ROM that answers; else it is refused in one line
        // with nothing erased (Y6 and Y7 greet alike either way: the boot
        // ROM is asked once).
        mcu.pressReset();
        McuPeer::spin(300);  // the greeting reaches the window
        const bool started = mcu.isRunning();
        peer.clearReceived();
        failed = uploadOwn(road, image, false);
        QVERIFY(adapterKept());
        QCOMPARE(button.titles, QStringList{"reset MCU"});
        if (!started) {
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            return;
        }
        const QString said = road.output().trimmed();
        QVERIFY2(!said.contains('\n') && said.startsWith("ERR: Upload: ") && said.endsWith(", then Upload"),
                 qPrintable(said));
        QVERIFY2(!said.contains("erase flash") && !said.contains("fail at"), qPrintable(said));
        QVERIFY(mcu.isRunning());
        // Nothing but the one read that asks the boot ROM went out.
        QVERIFY2(peer.received().isEmpty() || peer.received() == "r1f800004 1\r", peer.received().constData());
    }

    // Loads for the adapter without it: refused with the reason, nothing sent.
    // A refused "Load to Halvo" unticks its box, so the next upload goes to
    // the MCU; PROG stays refused. A FLASH load goes to the MCU whatever the
    // box says: with the box ticked it says so and unticks it.
    void loadWithoutAdapter_data()
    {
        QTest::addColumn<QString>("loadType");
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("refusal");  // empty: loads
        QTest::addColumn<bool>("again");       // the second upload is refused too
        QTest::newRow("FLASH, box ticked")
            << "FLASH" << true
            << "Info: \"Load to Halvo\" does not apply to load type FLASH: the image goes to the MCU's own "
               "flash, not to the adapter; the box is unticked"
            << false;
        QTest::newRow("FLASH_ROM, box ticked")
            << "FLASH_ROM" << true
            << "Info: \"Load to Halvo\" does not apply to load type FLASH_ROM: the image goes to the MCU's own "
               "flash, not to the adapter; the box is unticked"
            << false;
        QTest::newRow("ROM, box ticked")
            << "ROM" << true
            << "ERR: Load failed: \"Load to Halvo\" needs the Halvo adapter: tick \"Use Debug Interface\" and "
               "Connect through it; the box is unticked, so the next upload goes to the MCU"
            << false;
        QTest::newRow("PROG") << "PROG" << false
                              << "ERR: Load failed: load type PROG needs the Halvo adapter: tick \"Use Debug "
                                 "Interface\" and Connect through it"
                              << true;
    }
    void loadWithoutAdapter()
    {
        QFETCH(QString, loadType);
        QFETCH(bool, box);
        QFETCH(QString, refusal);
        QFETCH(bool, again);
        Road road;
        MonitorPersona mcu(2);
        road.r.peer.setPersona(&mcu);
        road.openProject("TECH = Y6\nTARGET = prog\nLOADTYPE = " + loadType + "\n");
        road.connectAt(38400);
        QTRY_COMPARE(road.r->mcuState, 4);
        road.r.prompts.clear();
        road.r->loadDialog->halvoBox->setChecked(box);
        road.r.peer.clearReceived();

        const QByteArray first = countedImage(6, 60);
        const QByteArray second = countedImage(6, 40, 0, 0x22400000);
        for (const QByteArray& image : {first, second}) {
            road.upload(image);
            if (refusal.startsWith("Info: ")) {
                QCOMPARE(road.output().count(refusal), image == first ? 1 : 0);
                QVERIFY(!road.r->loadDialog->halvoBox->isChecked());
            } else if (!refusal.isEmpty() && (image == first || again)) {
                QCOMPARE(road.output().trimmed(), refusal);
                QVERIFY(road.r.peer.received().isEmpty());
                QVERIFY(!road.r->loadDialog->halvoBox->isChecked());
                continue;
            }
            QVERIFY2(road.output().contains("Loaded " + QString::number(programOf(image).size()) + " line code to 10000000"),
                     qPrintable(road.output()));
            QVERIFY2(!road.output().contains("ERR:"), qPrintable(road.output()));
            QCOMPARE(flashWords(mcu.memory, programOf(image).size()), programOf(image));
        }
        for (const QByteArray& line : mcu.lines)
            QVERIFY2(!line.startsWith('E') && !line.startsWith('F'), line.constData());
        QCOMPARE(road.r.prompts.titles(), QStringList());
    }

    // JTAG: Connect, then Upload twice (the second a changed program), with
    // nothing set by hand: both load, no box, and the load ends free for
    // the next one.
    void jtagUploadTwice_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("loadType");
        QTest::addColumn<bool>("greets");
        QTest::addColumn<int>("rate");  // the link's
        QTest::newRow("T5, ROM") << "T5" << "ROM" << true << 1500000;
        QTest::newRow("Y5, ROM2") << "Y5" << "ROM2" << true << 1500000;
        QTest::newRow("Y6, FLASH") << "Y6" << "FLASH" << true << 1500000;
        QTest::newRow("T4, FLASH, the writer does not greet") << "T4" << "FLASH" << false << 1500000;
        QTest::newRow("Y6, ROM, link at 115200") << "Y6" << "ROM" << true << 115200;
    }
    void jtagUploadTwice()
    {
        QFETCH(QString, tech);
        QFETCH(QString, loadType);
        QFETCH(bool, greets);
        QFETCH(int, rate);
        Road road;
        FlashWriterPersona writer;
        if (!greets)
            {}
        road.r.peer.setPersona(&writer);
        road.openProject("TECH = " + tech + "\nTARGET = prog\nLOADTYPE = " + loadType + "\nCOM = JTAG\n");
        QCOMPARE(road.r->connectionKind, 1);
        road.connectAt(rate);
        QVERIFY(road.r.peer.waitForReceived("\x11\x07"));
        // The flash writer answers, no program runs: the label says so as for a boot ROM.
        if (greets)
            QTRY_COMPARE(road.r->ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
        road.r.prompts.clear();

        const QByteArray first = countedImage(9, 300);
        const QByteArray second = countedImage(9, 280, 0, 0x22400000);
        for (const QByteArray& image : {first, second}) {
            writer.flash.clear();
            road.upload(image);
            QVERIFY2(road.output().contains("Loaded " + QString::number(programOf(image).size()) + " line code to 10000000"),
                     qPrintable(road.output()));
            QVERIFY2(!road.output().contains("ERR:"), qPrintable(road.output()));
            QCOMPARE(writer.header, QVector<quint32>(6, 0xdeadbeefu));
            QVector<quint32> loaded;
            for (int k = 0; k < programOf(image).size(); ++k)
                loaded.append(writer.flashWord(0x10000000u + 4u * quint32(k)));
            QCOMPARE(loaded, programOf(image));
            QVERIFY(!road.r->busy.load);
        }
        QCOMPARE(road.r.prompts.titles(), QStringList());
        QCOMPARE(road.r.peer.lineRate(), rate);
        QCOMPARE(writer.resets, 1);
        QCOMPARE(road.r->ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
    }

    // The next session: a new window opens yesterday's project and Connects
    // through the adapter to the MCU that runs the program in its flash
    // (uploaded and started in the first window). Upload asks for the MCU's
    // reset button, which starts that program again: the upload is refused
    // in one line, nothing erased; Tool > Debugger likewise, nothing but the
    // one read that asks the boot ROM sent. No reset request reaches the
    // adapter, which keeps its rate.
    void newSessionThroughTheAdapter_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::addColumn<QString>("loadType");
        QTest::newRow("T4 FLASH") << "T4" << "FLASH";
        QTest::newRow("Y6 ROM") << "Y6" << "ROM";
        QTest::newRow("Y7 FLASH") << "Y7" << "FLASH";
    }
    void newSessionThroughTheAdapter()
    {
        QFETCH(QString, tech);
        QFETCH(QString, loadType);
        const int techIndex = SimTechnology::names().indexOf(tech);
        HalvoPersona halvo(9600);
        SimMcuPersona mcu(techIndex, SimMcuPersona::romGenerationOf(techIndex));
        Road first;
        const QString image = newProjectThroughAdapter(first, halvo, mcu, tech, loadType);
        QVERIFY2(!image.isEmpty(), qPrintable(first.output().right(1500)));
        ButtonAnswers answers([&mcu] { mcu.pressReset(); });
        simroad::ResetButton& button = answers.button;
        const QString failed = uploadOwn(first, image, false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        first.r->ui->actionRun->trigger();
        QTRY_VERIFY(mcu.isRunning());
        first.r->ui->sportdisconbtn->click();
        QVERIFY(!first.r->isPortOpen());

        // The next session's window, on the same adapter and MCU.
        Road next;
        Prompts::setAnswerer(&button);  // the new window's recorder took the boxes
        next.r.peer.setPersona(&halvo);
        halvo.setTarget(&mcu);
        Tarvik& w = *next.r.w;
        w.openProject(first.r->project->getPath() + "/blink.tvk");
        QVERIFY(w.project);
        next.connectAt(38400, true);
        QCOMPARE(halvo.listenRate(), 38400);
        const int resets = halvo.resets;
        McuPeer& peer = next.r.peer;
        peer.clearReceived();
        button.titles.clear();

        for (const QString& action : {QString("Upload"), QString("Tool > Debugger")}) {
            w.ui->textBrowser->clear();
            if (action == "Upload") {
                QVERIFY(!uploadOwn(next, image, false).isEmpty());
                QCOMPARE(button.titles, QStringList{"reset MCU"});
            } else {
                peer.clearReceived();
                w.ui->actionDebugger->trigger();
                QVERIFY(!w.ui->actionDebugger->isChecked());
            }
            const QString said = next.output().trimmed();
            QVERIFY2(!said.contains('\n') && said.startsWith("ERR: " + action + ": ")
                         && said.endsWith("Connect to the MCU's own UART, then " + action),
                     qPrintable(said));
            QVERIFY(mcu.isRunning());
            McuPeer::spin(200);  // what was written would have come by now
            QVERIFY2(peer.received().isEmpty() || peer.received() == "r1f800004 1\r", peer.received().constData());
            QCOMPARE(halvo.resets, resets);
            QCOMPARE(halvo.listenRate(), 38400);
        }
        QCOMPARE(button.titles, QStringList{"reset MCU"});
    }

    // A New Project with COM = JTAG on the simulated MCU behind the JTAG
    // probe (as mcusim --link jtag plays it): Connect, Upload into the MCU's
    // flash through the flash writer, Run starts the program, Tool >
    // Debugger and Start Debugging run it under the debugger.
    void jtagRoadOnTheSimulatedMcu_data()
    {
        QTest::addColumn<QString>("tech");
        QTest::newRow("T4") << "T4";
        QTest::newRow("Y6") << "Y6";
    }
    void jtagRoadOnTheSimulatedMcu()
    {
        QFETCH(QString, tech);
        Road road;
        const int techIndex = SimTechnology::names().indexOf(tech);
        SimMcuPersona mcu(techIndex, SimMcuPersona::romGenerationOf(techIndex));
        ProbePersona probe(mcu);
        road.r.peer.setPersona(&probe);
        Tarvik& w = *road.r.w;
        const QString image = newProjectBuilt(road, tech, "COM = JTAG\n");
        QVERIFY2(!image.isEmpty(), qPrintable(road.output().right(1500)));
        QCOMPARE(w.connectionKind, 1);
        road.connectAt(1500000);
        QTRY_COMPARE(probe.resets, 1);
        road.r.prompts.clear();

        const QString failed = uploadOwn(road, image, false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QFile bin(image);
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QVector<quint32> program = programOf(bin.readAll());
        road.r->ui->textBrowser->clear();
        w.ui->actionRun->trigger();
        QVERIFY2(!road.output().contains("ERR:"), qPrintable(road.output()));
        QTRY_VERIFY(mcu.isRunning());
        QCOMPARE(flashWords(mcu.rom.memory, program.size()), program);

        road.r->ui->textBrowser->clear();
        w.ui->actionDebugger->trigger();
        QVERIFY2(road.output().contains("Debugger on:") && !road.output().contains("ERR:"), qPrintable(road.output()));
        road.r->ui->textBrowser->clear();
        w.ui->actionStart_Debugging->trigger();
        QVERIFY2(!road.output().contains("ERR:"), qPrintable(road.output()));
        QTRY_VERIFY(mcu.isRunning());
        QCOMPARE(road.r.prompts.titles(), QStringList());
    }

    // A new project (UART) while a JTAG project's link is open: the link
    // closes, and the output pane says why.
    void newProjectAfterJtag()
    {
        Road road;
        FlashWriterPersona writer;
        road.r.peer.setPersona(&writer);
        road.openProject("TECH = Y6\nTARGET = prog\nCOM = JTAG\n");
        road.connectAt(1500000);
        QVERIFY(road.r->isPortOpen());
        road.r->ui->textBrowser->clear();

        projDialog* d = road.r->projectDialog;
        d->dirEdit->setText(road.dir.path());
        d->nameEdit->setText("fresh");
        d->techButtons.first()->setChecked(true);
        d->okButton->click();
        QCOMPARE(road.r->project->getName(), QString("fresh"));
        QCOMPARE(road.r->connectionKind, 0);
        QVERIFY(!road.r->isPortOpen());
        QVERIFY(road.r->ui->sportconbtn->isEnabled());
        QCOMPARE(road.r->ui->mcuStateLabel->text(), QString("MCU Disconnected"));
        QCOMPARE(road.output().trimmed(),
                 "ERR: The project connects over UART: the JTAG link on " + road.r.peer.slavePath()
                     + " is closed, Connect again");
    }
};

QTEST_MAIN(TestAdapter)
#include "test_adapter.moc"
