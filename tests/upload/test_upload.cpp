// Upload: the load dialog, the Upload action, the image words, and every load
// road end to end against the simulated MCU through a pseudo-terminal.
#include <QtTest>

#include "testshard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "bootloaderdialog.h"
#include "globals.h"
#include "ktclicklabel.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "loadsteps.h"
#include "mcupeer.h"
#include "persona_bootrom.h"
#include "persona_flashwriter.h"
#include "persona_halvo.h"
#include "persona_monitor.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"
#include "tarvikform.h"

#include "uploadrig.h"

using namespace UploadRig;

class TestUpload : public QObject
{
    Q_OBJECT

private slots:
    void init() { TESTSHARD_SKIP_OTHERS(); }

    // --- image words

    void wordTexts_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("little-endian") << QByteArray::fromHex("78563412ff008001") << 0 << 2
                                       << QStringList{"12345678", "018000ff"};
        QTest::newRow("leading zeros kept") << QByteArray::fromHex("000102ff") << 0 << 1 << QStringList{"ff020100"};
        QTest::newRow("past the end counts 0") << QByteArray::fromHex("c805") << 0 << 2
                                               << QStringList{"000005c8", "00000000"};
        QTest::newRow("empty range") << QByteArray::fromHex("78563412") << 1 << 1 << QStringList{};
        QTest::newRow("from the middle") << countingImage(4) << 2 << 4 << QStringList{"11000002", "11000003"};
    }
    void wordTexts()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, first);
        QFETCH(int, end);
        QFETCH(QStringList, texts);
        QCOMPARE(QStringList(Tarvik::imageWordTexts(image, first, end).toList()), texts);
    }

    void imageNumbers()
    {
        QCOMPARE(Tarvik::imageHeaderCount(QByteArray::fromHex("000000a8")), 168u);
        QCOMPARE(Tarvik::imageHeaderCount(QByteArray::fromHex("00000180ffff")), 384u);
        QCOMPARE(Tarvik::imageHeaderCount(QByteArray()), 0u);
        QCOMPARE(Tarvik::imageHeaderCount(QByteArray::fromHex("01")), 0x01000000u);

        QCOMPARE(Tarvik::hexWordSum({"ffffffff", "2"}), QString("1"));
        QCOMPARE(Tarvik::hexWordSum({"0000000a"}), QString("A"));
        QCOMPARE(Tarvik::hexWordSum({}), QString("0"));
        QCOMPARE(Tarvik::hexWordSum({"zz"}), QString());

        QCOMPARE(Tarvik::eraseBlockCount(0), QString("1"));
        QCOMPARE(Tarvik::eraseBlockCount(127), QString("1"));
        QCOMPARE(Tarvik::eraseBlockCount(128), QString("2"));
        QCOMPARE(Tarvik::eraseBlockCount(2048), QString("11"));

        QVERIFY(LoadSteps::countedImageError(QByteArray()).isEmpty());
        QVERIFY(LoadSteps::countedImageError(QByteArray::fromHex("00000001aabbccdd")).isEmpty());
        QVERIFY(!LoadSteps::countedImageError(QByteArray::fromHex("00000002aabbccdd")).isEmpty());
    }

    // --- the load dialog

    void dialogLayout()
    {
        bootloaderDialog d;
        QCOMPARE(d.windowTitle(), QString("Load Program"));
        QCOMPARE(d.speedBox->count(), 9);
        QCOMPARE(d.speedBox->currentIndex(), -1);
        QVERIFY(!d.halvoBox->isChecked());
        d.setLoadSpeed(57600);
        QCOMPARE(d.speedBox->currentIndex(), -1);
        d.setLoadSpeed(1500000);
        QCOMPARE(d.speedBox->currentIndex(), 8);
        d.setLoadTarget("10000000", "/x.bin");
        QCOMPARE(d.addressEdit->text(), QString("10000000"));
        QCOMPARE(d.programEdit->text(), QString("/x.bin"));
        d.showMacAddress(false);
        QVERIFY(d.macEdit->isHidden() && d.macLabel->isHidden());
        d.showLoadSpeed(false);
        QVERIFY(d.speedBox->isHidden() && d.speedLabel->isHidden());
    }

    // Every offered rate is passed as shown; nothing selected gives 19200.
    void dialogSpeed_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("speed");
        QTest::newRow("none") << -1 << 19200;
        for (int i = 0; i < baudRateValues.size(); ++i)
            QTest::newRow(qPrintable(baudRateNames[i])) << i << baudRateValues[i];
    }
    void dialogSpeed()
    {
        QFETCH(int, index);
        QFETCH(int, speed);
        bootloaderDialog d;
        d.speedBox->setCurrentIndex(index);
        QCOMPARE(d.selectedSpeed(), speed);
    }

    void dialogBrowseAndCancel()
    {
        Rig r;
        bootloaderDialog* d = r.w.loadDialog;
        d->programEdit->setText("/old.bin");
        r.prompts.answers << QString("/chosen.bin");
        d->browseButton->click();
        QCOMPARE(d->programEdit->text(), QString("/chosen.bin"));
        d->browseButton->click();  // cancelled
        QCOMPARE(d->programEdit->text(), QString());
        d->show();
        d->cancelButton->click();
        QVERIFY(d->isHidden());
        QVERIFY(!r.output().contains("can not be opened"));
    }

    // OK hands the fields on; the load address follows only with a program
    // that can be read.
    void dialogOk()
    {
        Rig r;
        QVERIFY(r.open(115200, 0, 2));
        r.w.loadMode = 1;
        r.w.loadAddress = "10000000";
        bootloaderDialog* d = r.w.loadDialog;
        d->setLoadTarget("10001000", "");
        d->okButton->click();
        QVERIFY(d->isHidden());
        QCOMPARE(r.w.loadAddress, QString("10000000"));
        QVERIFY(r.output().contains("ERR: Upload: no program image chosen"));
        d->setLoadTarget("10002000", "/no/such.bin");
        d->okButton->click();
        QCOMPARE(r.w.loadAddress, QString("10000000"));
        QVERIFY(r.output().contains("file /no/such.bin can not be opened"));
        // A file that is there (its header refused by the loader at once).
        d->setLoadTarget("10002000", r.imageFile(QByteArray::fromHex("00000002aabbccdd")));
        d->okButton->click();
        QCOMPARE(r.w.loadAddress, QString("10002000"));
        QCOMPARE(r.w.project->getTargetAddress(), QString("10002000"));
        QVERIFY2(r.output().contains("Image header count 2 exceeds"), qPrintable(r.output()));
        QVERIFY(r.prompts.records.isEmpty());
    }

    // --- the Upload action

    void uploadWithoutProject()
    {
        PromptRecorder prompts;
        Tarvik w(qApp);
        w.ui->actionUpload->trigger();
        QCOMPARE(prompts.titles(), QStringList{"No project loaded"});
        QCOMPARE(prompts.texts(), QStringList{"Please load project for upload"});
        QVERIFY(w.loadDialog->isHidden());
    }

    // The load dialog comes first, so that "Load to Halvo" can be ticked
    // before any reset; its OK asks for the MCU's reset by load mode and
    // technology. Without a greeting the MCU is not ready and nothing loads.
    // A load to the adapter asks for no reset; without the adapter it is
    // refused before any box.
    void uploadResetPrompt_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tech");
        QTest::addColumn<bool>("halvo");
        QTest::addColumn<QStringList>("prompts"); // after OK
        const QStringList mcu{"reset MCU", "MCU not ready"};
        QTest::newRow("ROM on Y5") << 0 << 3 << false << mcu;
        QTest::newRow("ROM on T4") << 0 << 0 << false << mcu;
        QTest::newRow("ROM on T5 to Halvo") << 0 << 1 << true << QStringList();
        QTest::newRow("ROM on T4 to Halvo") << 0 << 0 << true << QStringList();
        QTest::newRow("ROM on Y6") << 0 << 4 << false << QStringList();
        QTest::newRow("ROM on Y7") << 0 << 5 << false << QStringList();
        QTest::newRow("ROM2 on Y7") << 3 << 5 << false << mcu;
        QTest::newRow("FLASH on T4") << 1 << 0 << false << QStringList();
        QTest::newRow("FLASH_ROM on Y5") << 2 << 3 << false << QStringList();
        QTest::newRow("PROG on T5") << 4 << 1 << false << QStringList();
    }
    void uploadResetPrompt()
    {
        QFETCH(int, mode);
        QFETCH(int, tech);
        QFETCH(bool, halvo);
        QFETCH(QStringList, prompts);
        Rig r(tech);
        r.w.loadMode = mode;
        QVERIFY(r.open(19200, 0, 2)); // the MCU stays silent
        // An image the loader refuses at once, so that no load waits here.
        r.w.project->binaryPath = r.imageFile(QByteArray::fromHex("00000002aabbccdd"));
        const QString before = r.w.ui->mcuStateLabel->text();
        r.w.ui->actionUpload->trigger();
        QVERIFY(r.prompts.records.isEmpty());
        QVERIFY(r.w.loadDialog->isVisible());
        r.w.loadDialog->halvoBox->setChecked(halvo);
        r.w.loadDialog->okButton->click();
        QCOMPARE(r.prompts.titles(), prompts);
        if (halvo)
            QVERIFY2(r.output().contains("ERR: Load failed: \"Load to Halvo\" needs the Halvo adapter"),
                     qPrintable(r.output()));
        if (prompts.isEmpty())
            return;
        QCOMPARE(r.prompts.texts().first(),
                 QString("Please push reset button on MCU, then click OK button in this message box"));
        QCOMPARE(r.prompts.records.first().parent, static_cast<QWidget*>(nullptr));
        // Nothing greeted: the label keeps what the MCU was doing, never "MCU Disconnected".
        QCOMPARE(r.w.ui->mcuStateLabel->text(), before);
        QVERIFY(!r.reported());
    }

    // Upload looks at the image before it asks anything: a build that wrote
    // none is said at once and its image is not offered; OK then says the
    // file cannot be read before any reset box.
    void uploadWithoutImage()
    {
        Rig r(0);
        r.w.loadMode = 0;  // ROM on T4: OK asks for the reset
        QVERIFY(r.open(19200, 0, 2));
        r.w.project->binaryPath = "debug/gone.bin";
        r.w.ui->actionUpload->trigger();
        QVERIFY2(r.output().contains("ERR: Upload: the last build wrote no program (debug/gone.bin is not there)"),
                 qPrintable(r.output()));
        QVERIFY(r.prompts.records.isEmpty());
        QVERIFY(r.w.loadDialog->isVisible());
        QCOMPARE(r.w.loadDialog->programEdit->text(), QString());
        r.w.loadDialog->okButton->click();
        QVERIFY2(r.output().contains("ERR: Upload: no program image chosen"), qPrintable(r.output()));
        QVERIFY(r.prompts.records.isEmpty());
        QCOMPARE(r.w.mcuState, 2);
    }

    // A boot ROM greeting while the reset box is up lets the load go on.
    void uploadAfterReset()
    {
        Rig r(3);
        QVERIFY(r.open(38400, 0, 1));
        struct Greeter : PromptAnswerer
        {
            McuPeer* peer;
            QVariant answer(const PromptRecord&) override
            {
                peer->send("\r\nROM v1.0 o> ");
                peer->waitForSent();
                McuPeer::spin(300);
                return int(QMessageBox::Ok);
            }
        } greeter;
        greeter.peer = &r.peer;
        r.w.project->binaryPath = r.imageFile(QByteArray::fromHex("00000002aabbccdd"));
        r.w.ui->actionUpload->trigger();
        QVERIFY(r.w.loadDialog->isVisible());
        Prompts::setAnswerer(&greeter);
        r.w.loadDialog->okButton->click();
        Prompts::setAnswerer(&r.prompts);
        QCOMPARE(r.w.mcuState, 1);
        QVERIFY2(r.output().contains("Image header count 2 exceeds"), qPrintable(r.output()));
    }

    void uploadFillsTheDialog_data()
    {
        QTest::addColumn<int>("tech");
        QTest::addColumn<bool>("masterSlave");
        QTest::addColumn<int>("mac");
        QTest::addColumn<int>("portRate");
        QTest::addColumn<int>("chosenBefore"); // 0: nothing chosen yet
        QTest::addColumn<QVector<int>>("offered");
        QTest::addColumn<int>("speed");
        const QVector<int> clocks = {9600, 19200, 38400};
        // Y5 to Y7 load at the link's rate; T4 to D6 at the rate of a clock.
        QTest::newRow("Y6 at 38400") << 4 << false << 0x20 << 38400 << 0 << QVector<int>{38400} << 38400;
        QTest::newRow("Y7 unlisted rate") << 5 << true << 200 << 57600 << 153600 << QVector<int>{57600} << 57600;
        QTest::newRow("T5 keeps its choice") << 1 << true << 7 << 38400 << 9600 << clocks << 9600;
        QTest::newRow("T4 at the link's rate") << 0 << false << 0x20 << 38400 << 0 << clocks << 38400;
        QTest::newRow("T4 link too fast") << 0 << false << 0x20 << 115200 << 0 << clocks << 19200;
        QTest::newRow("T4 choice not offered") << 0 << false << 0x20 << 9600 << 921600 << clocks << 9600;
    }
    void uploadFillsTheDialog()
    {
        QFETCH(int, tech);
        QFETCH(bool, masterSlave);
        QFETCH(int, mac);
        QFETCH(int, portRate);
        QFETCH(int, chosenBefore);
        QFETCH(QVector<int>, offered);
        QFETCH(int, speed);
        Rig r(tech);
        QVERIFY(r.open(portRate, 0, 2));
        r.w.loadMode = 1;
        r.w.masterSlave = masterSlave;
        r.w.project->macAddress = quint8(mac);
        r.w.project->targetAddress = "10006000";
        const QString image = r.imageFile(countingImage(8));
        r.w.project->binaryPath = image;
        r.w.loadDialog->setLoadSpeed(chosenBefore);
        r.w.ui->actionUpload->trigger();
        bootloaderDialog* d = r.w.loadDialog;
        QVERIFY(d->isVisible());
        QCOMPARE(d->macEdit->text(), QString::number(mac));
        QCOMPARE(d->macEdit->isHidden(), !masterSlave);
        QCOMPARE(d->addressEdit->text(), QString("10006000"));
        QCOMPARE(d->programEdit->text(), image);
        QCOMPARE(d->offeredSpeeds(), offered);
        QCOMPARE(d->selectedSpeed(), speed);
        QVERIFY(!d->speedBox->isHidden());
    }

    // A load speed the technology cannot load at is refused before anything
    // is sent; T4 to D6 take the speeds of their clocks only.
    void loadSpeedRefused_data()
    {
        QTest::addColumn<int>("tech");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("T4 921600") << 0 << 921600 << "Load Speed Not Supported, use 9600, 19200 or 38400";
        QTest::newRow("T4 57600") << 0 << 57600 << "Load Speed Not Supported, use 9600, 19200 or 38400";
        QTest::newRow("D6 115200") << 2 << 115200 << "Load Speed Not Supported, use 9600, 19200 or 38400";
    }
    void loadSpeedRefused()
    {
        QFETCH(int, tech);
        QFETCH(int, speed);
        QFETCH(QString, refusal);
        Rig r(tech);
        RoadPeer mcu(Flash, r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Flash);
        r.w.uploadProgram("32", "10000000", r.imageFile(countedImage(2, 8)), speed);
        QVERIFY2(r.output().contains("ERR: Load failed: " + refusal), qPrintable(r.output()));
        QVERIFY(!r.reported());
        QVERIFY(r.peer.received().isEmpty());
        QCOMPARE(r.w.serialPort->getBaudRate(), 19200);
    }

    // --- the dispatcher and the frame

    void loadRefusals()
    {
        Rig r(4);
        r.w.masterSlave = true;
        QVERIFY(r.open(115200, 0, 2));
        r.w.loadMode = 1;
        const QString file = r.imageFile(countingImage(8));
        for (const QString& mac : {"0", "255", "x", ""}) {
            r.w.uploadProgram(mac, "10000000", file, 19200);
            QVERIFY2(r.output().contains("MAC ADDRESS " + mac + " not accepted"), qPrintable(mac));
        }
        QVERIFY(r.peer.received().isEmpty());
        r.w.masterSlave = false;
        {
            McuLoad running(&r.w);
            r.w.uploadProgram("32", "10000000", file, 19200);
        }
        QVERIFY(r.output().contains("A load is already running"));
        QVERIFY(r.peer.received().isEmpty());
    }

    // --- the main loader's roads

    void loadRoad_data()
    {
        QTest::addColumn<int>("road");
        QTest::addColumn<int>("tech");
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("address");
        QTest::newRow("ROM 1.0 menu") << int(RomMenu) << 3 << countedImage(2, 40, 3) << "10000000";
        QTest::newRow("ROM 1.0 menu, empty") << int(RomMenu) << 3 << QByteArray() << "10000000";
        QTest::newRow("ROM 1.0 menu, T4 load speed") << int(RomMenu) << 0 << countedImage(1, 20) << "10000000";
        QTest::newRow("ROM2 menu") << int(Rom2Menu) << 3 << countedImage(0, 10) << "10006000";
        QTest::newRow("monitor 2.0") << int(Monitor2) << 4 << countedImage(2, 30) << "10000000";
        QTest::newRow("monitor 2.0, the build's layout") << int(Monitor2) << 4 << countedImage(57, 80) << "10000000";
        QTest::newRow("monitor 2.0, 5 bytes") << int(Monitor2) << 4 << countedImage(0, 0, 1) << "10000000";
        QTest::newRow("monitor 2.0, empty") << int(Monitor2) << 4 << QByteArray() << "10000000";
        QTest::newRow("monitor 3.0") << int(Monitor3) << 4 << countedImage(3, 200) << "10000000";
        QTest::newRow("monitor 3.0, erase command") << int(Monitor3) << 4 << countedImage(0, 130) << "10001000";
        QTest::newRow("monitor 4.0") << int(Monitor4) << 4 << countedImage(3, 200) << "10001000";
        QTest::newRow("monitor 4.0, empty") << int(Monitor4) << 4 << QByteArray() << "10000000";
        QTest::newRow("Halvo PROG") << int(HalvoProg) << 4 << countedImage(2, 50) << "10006000";
        QTest::newRow("Load to Halvo, count 0") << int(HalvoBox) << 4 << countedImage(0, 50) << "10008000";
        QTest::newRow("FLASH") << int(Flash) << 4 << countedImage(9, 60) << "10000000";
        QTest::newRow("FLASH, short header") << int(Flash) << 4 << countedImage(2, 3, 2) << "10000000";
        QTest::newRow("FLASH, empty") << int(Flash) << 4 << QByteArray() << "10000000";
        QTest::newRow("FLASH_ROM, 5 bytes") << int(FlashRom) << 4 << countedImage(0, 0, 1) << "10000000";
        QTest::newRow("FLASH_ROM") << int(FlashRom) << 4 << countedImage(57, 100) << "10002000";
        QTest::newRow("FLASH_ROM, count 0") << int(FlashRom) << 4 << countedImage(0, 20, 3) << "10000000";
    }
    void loadRoad()
    {
        QFETCH(int, road);
        QFETCH(int, tech);
        QFETCH(QByteArray, image);
        QFETCH(QString, address);
        Rig r(tech);
        RoadPeer mcu(Road(road), r);
        const int rate = 19200;
        QVERIFY(r.open(rate, 0, 1));
        prepareRoad(r, Road(road));
        bootloaderDialog* d = r.w.loadDialog;
        d->setLoadTarget(address, r.imageFile(image));
        d->speedBox->setCurrentIndex(tech <= 2 ? 2 : 1);  // T4 loads at 38400
        d->okButton->click();

        const QMap<quint32, quint32> expected = expectedWords(Road(road), image, address.toUInt(nullptr, 16));
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(mcu.memory->read(it.key()) == it.value(), qPrintable(r.output()));
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(QString::number(mcu.memory->read(it.key()), 16), QString::number(it.value(), 16));
        // The count is of the words placed at the address: the program after the header.
        const int program = qMax(0, image.size() / 4 - int(Tarvik::imageHeaderCount(image)) - 1);
        QVERIFY2(r.output().contains("Loaded " + QString::number(program) + " line code to " + address),
                 qPrintable(r.output()));
        QVERIFY(!r.output().contains("ERR:"));
        QCOMPARE(r.w.serialPort->getBaudRate(), rate);
        QCOMPARE(r.peer.lineRate(), rate);
        if (Road(road) != HalvoProg)
            QVERIFY(!r.w.ui->menuDebug->isEnabled());
        // Every load type installs the record of the image it wrote: the
        // window knows the program on the MCU.
        QCOMPARE(r.w.mcuProgram.path, QDir::cleanPath(r.imageFile(image)));
        QVERIFY(r.w.project->isRecordInstalled());
        if (mcu.memory != &mcu.halvo->programmer)
            QCOMPARE(mcu.memory->read(McuMemory::ControlWord) & 0x40u, 0u);  // flash writing off again
        // Roads that take no header leave the NRV area alone.
        if (Road(road) == Monitor2 || Road(road) == FlashRom) {
            const auto nrv = mcu.memory->words.lowerBound(McuMemory::NrvBase);
            QVERIFY(nrv == mcu.memory->words.end() || nrv.key() >= McuMemory::NrvBase + McuMemory::NrvSize);
        }
    }

    // A peer that goes silent or corrupts a word mid-load: the load fails with
    // a message, no report line, the speed back, flash writing off.
    void loadRoadFaults_data()
    {
        QTest::addColumn<int>("road");
        QTest::addColumn<QByteArray>("trigger");  // what the program has sent when the fault starts
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("ROM menu silent") << int(RomMenu) << QByteArray("5") << "silent" << "";
        QTest::newRow("monitor 2.0 silent") << int(Monitor2) << QByteArray("w10000000 ") << "silent" << "";
        QTest::newRow("monitor 2.0 corrupt") << int(Monitor2) << QByteArray() << "corrupt"
                                             << "Data not correctly written to flash";
        QTest::newRow("monitor 3.0 silent") << int(Monitor3) << QByteArray("f10000000 ") << "silent" << "";
        QTest::newRow("monitor 3.0 corrupt ack") << int(Monitor3) << QByteArray("f10000000 ") << "flip" << "";
        QTest::newRow("monitor 4.0 corrupt") << int(Monitor4) << QByteArray() << "corrupt"
                                             << "Data not correctly written to flash";
        QTest::newRow("monitor 4.0 silent") << int(Monitor4) << QByteArray("f10000000 ") << "silent" << "";
        QTest::newRow("Halvo corrupt") << int(HalvoProg) << QByteArray() << "corrupt"
                                       << "Data not correctly written to Halvo";
        QTest::newRow("Halvo silent") << int(HalvoProg) << QByteArray("F10000000 ") << "silent" << "";
        QTest::newRow("FLASH silent") << int(Flash) << QByteArray("f10000000 ") << "silent" << "";
        QTest::newRow("FLASH corrupt ack") << int(Flash) << QByteArray("f10000000 ") << "flip" << "";
        QTest::newRow("FLASH silent erase") << int(Flash) << QByteArray("\x04") << "silent" << "";
    }
    void loadRoadFaults()
    {
        QFETCH(int, road);
        QFETCH(QByteArray, trigger);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Rig r(4);
        RoadPeer mcu(Road(road), r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Road(road));
        const QByteArray image = road == RomMenu ? countedImage(0, 40) : countedImage(2, 40);
        if (fault == "corrupt")
            mcu.memory->corruptAt(0x10000000 + (road == Monitor2 ? 0 : 8), 0x10);
        else if (fault == "silent")
            onceSent(r.peer, trigger, [&r] { r.peer.setSilent(true); });
        else
            onceSent(r.peer, trigger, [&r] { r.peer.flipByte(0, 0x01); });
        r.w.uploadProgram("32", "10000000", r.imageFile(image), 19200);
        QVERIFY2(!r.reported(), qPrintable(r.output()));
        QVERIFY2(r.output().contains("ERR: " + message), qPrintable(r.output()));
        QCOMPARE(r.w.serialPort->getBaudRate(), 19200);
        if (mcu.monitor && fault != "silent")
            QCOMPARE(mcu.memory->read(McuMemory::ControlWord) & 0x40u, 0u);  // flash writing off again
    }

    // The dialog offers the build's image by its name in the project folder:
    // the load sends that file, whatever folder the program was started in.
    void relativeNameInTheProjectFolder()
    {
        Rig r(4);
        RoadPeer mcu(Monitor3, r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Monitor3);
        QTemporaryDir elsewhere;
        const QByteArray own = countedImage(2, 8), other = countedImage(2, 12);
        for (const auto& place : {qMakePair(r.dir.path(), own), qMakePair(elsewhere.path(), other)}) {
            QVERIFY(QDir().mkpath(place.first + "/debug"));
            QFile f(place.first + "/debug/p.bin");
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(place.second) == place.second.size());
        }
        const QString started = QDir::currentPath();
        QDir::setCurrent(elsewhere.path());
        r.w.uploadProgram("32", "10000000", "debug/p.bin", 19200);
        QDir::setCurrent(started);
        QVERIFY2(r.output().contains("Loaded 8 line code to 10000000"), qPrintable(r.output()));
        QCOMPARE(r.w.mcuProgram.path, QDir::cleanPath(r.dir.path() + "/debug/p.bin"));
    }

    // A step without an answer after the speed switch ends the load there:
    // only the flash-write disable is tried, the speed stays switched.
    void failedStepKeepsTheSpeed()
    {
        Rig r(0);
        RoadPeer mcu(RomMenu, r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, RomMenu);
        r.w.loadAddress = "10001000";  // the file echo names another address: step 5 fails
        r.w.uploadProgram("32", "10000000", r.imageFile(countedImage(0, 8)), 38400);
        QVERIFY2(r.output().trimmed().endsWith("ERR: Load failed: the MCU did not answer; push the MCU's reset "
                                               "button, or Disconnect and Connect, then Upload again"),
                 qPrintable(r.output()));
        QCOMPARE(r.output().count("ERR:"), 1);
        QVERIFY(!r.reported());
        QCOMPARE(r.w.serialPort->getBaudRate(), 38400);
        QCOMPARE(r.peer.lineRate(), 38400);
        QVERIFY(mcu.rom->choices.contains("1 1f800702 2000"));  // switched to 38400, not back
        QCOMPARE(mcu.rom->choices.last(), QByteArray("1 1f800004 0"));
        QCOMPARE(mcu.memory->read(McuMemory::ControlWord) & 0x40u, 0u);
    }

    // The erase of the whole flash is given ERASE_WAIT_TIME for each block of
    // the flash: an MCU that answers after 1.5 s is waited for only when the
    // flash is that big.
    void eraseWait_data()
    {
        QTest::addColumn<int>("flashSize");
        QTest::addColumn<QString>("eraseWait");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("128 KB, 10 ms a block") << 0x20000 << "10" << true;
        QTest::newRow("8 KB, 10 ms a block") << 0x2000 << "10" << false;
        QTest::newRow("128 KB, 1 ms a block") << 0x20000 << "1" << false;
    }
    void eraseWait()
    {
        QFETCH(int, flashSize);
        QFETCH(QString, eraseWait);
        QFETCH(bool, loaded);
        Rig r(4);
        RoadPeer mcu(Flash, r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Flash);
        r.w.replyWaitMs = 300;
        r.w.eraseWaitTime = eraseWait;
        r.w.setFlashRange(0x10000000, flashSize);
        r.peer.setOutputFilter([](const QByteArray& b) { return b == "\x08\x08" ? QByteArray() : b; });
        onceSent(r.peer, "\x04", [&r] { QTimer::singleShot(1500, &r.peer, [&r] { r.peer.sendRaw("\x08\x08"); }); });
        r.w.uploadProgram("32", "10000000", r.imageFile(countingImage(20)), 19200);
        QCOMPARE(r.reported(), loaded);
        if (!loaded)
            QVERIFY2(r.output().contains("ERR: Load failed: the MCU did not answer; push the MCU's reset button"),
                     qPrintable(r.output()));
    }

    // Upload pressed while a load waits for the MCU: refused with a message,
    // no reset box, the state kept, the load goes on to its end.
    void uploadDuringALoad()
    {
        Rig r(3);
        RoadPeer mcu(Monitor3, r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Monitor3);
        int stateBefore = -1;
        int stateAfter = -1;
        QByteArray sentBy;
        onceSent(r.peer, "f10000000 ", [&] {
            const int before = r.peer.received().size();
            stateBefore = r.w.mcuState;
            r.w.ui->actionUpload->trigger();
            McuPeer::spin(50);
            stateAfter = r.w.mcuState;
            sentBy = r.peer.received().mid(before);
        });
        r.w.uploadProgram("32", "10000000", r.imageFile(countedImage(1, 20)), 19200);
        QVERIFY(stateBefore > 0);
        QCOMPARE(stateAfter, stateBefore);
        QVERIFY(!sentBy.contains('\x11'));
        QVERIFY(r.prompts.records.isEmpty());
        QVERIFY(r.w.loadDialog->isHidden());
        QVERIFY2(r.output().contains("ERR: A load is already running, wait for it to end"), qPrintable(r.output()));
        QVERIFY2(r.reported(), qPrintable(r.output()));
    }

    // An image whose count word runs past its end is refused before
    // anything is sent, also the reset that Y6 and Y7 send ahead of a ROM load.
    void badCountRefused_data()
    {
        QTest::addColumn<int>("road");
        QTest::addColumn<int>("tech");
        QTest::newRow("FLASH") << int(Flash) << 3;
        QTest::newRow("FLASH_ROM") << int(FlashRom) << 3;
        QTest::newRow("ROM 1.0 menu") << int(RomMenu) << 3;
        QTest::newRow("ROM2 menu") << int(Rom2Menu) << 3;
        QTest::newRow("monitor 2.0") << int(Monitor2) << 3;
        QTest::newRow("monitor 3.0") << int(Monitor3) << 3;
        QTest::newRow("monitor 4.0, Y7") << int(Monitor4) << 5;
        QTest::newRow("Halvo PROG") << int(HalvoProg) << 3;
    }
    void badCountRefused()
    {
        QFETCH(int, road);
        QFETCH(int, tech);
        Rig r(tech);
        RoadPeer mcu(Road(road), r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Road(road));
        r.w.uploadProgram("32", "10000000", r.imageFile(countingImage(3, 2)), 19200);
        QVERIFY2(r.output().contains("ERR: Image header count 17 exceeds the 2 words of the image, nothing loaded"),
                 qPrintable(r.output()));
        QVERIFY(!r.reported());
        QVERIFY(r.peer.received().isEmpty());
    }

    // A load that cannot start says why.
    void loadEndsWithAReason()
    {
        Rig r(4);
        QVERIFY(r.open(19200, 0, 1));
        r.w.setMCUState(0);
        r.w.loadMode = 1;
        const QString file = r.imageFile(countedImage(1, 8));
        r.w.uploadProgram("32", "10000000", file, 19200);
        QVERIFY2(r.output().contains("ERR: Load failed: the MCU is not connected"), qPrintable(r.output()));
        r.w.connectionKind = 1;
        r.w.uploadProgram("32", "10000000", file, 19200);
        QCOMPARE(r.output().count("ERR: Load failed: the MCU is not connected"), 2);
        QVERIFY(r.prompts.records.isEmpty());
        QVERIFY(r.peer.received().isEmpty());
    }

    // A load address that is not 1 to 8 hexadecimal digits is refused in the
    // dialog and by both loaders: nothing is sent, the project keeps its address.
    void badLoadAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("nine digits") << "100000000";
        QTest::newRow("0x prefix") << "0x1000";
        QTest::newRow("trailing blank") << "10000000 ";
        QTest::newRow("not hexadecimal") << "1000g000";
        QTest::newRow("empty") << "";
    }
    void badLoadAddress()
    {
        QFETCH(QString, address);
        Rig r(4);
        RoadPeer mcu(Flash, r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Flash);
        r.w.setLoadAddress("10000000");
        const QString file = r.imageFile(countingImage(8));
        bootloaderDialog* d = r.w.loadDialog;
        d->setLoadTarget(address, file);
        d->show();
        d->okButton->click();
        QCOMPARE(r.prompts.titles(), QStringList{"Load Program"});
        QVERIFY(d->isVisible());
        QCOMPARE(r.w.loadAddress, QString("10000000"));
        QCOMPARE(r.w.project->getTargetAddress(), QString("10000000"));
        r.w.uploadProgram("32", address, file, 19200);
        r.w.loadCodeToFlash("32", address, file, 1500000);
        QCOMPARE(r.output().count("ERR: Load failed: load address \"" + address + "\" not accepted"), 2);
        QVERIFY(r.peer.received().isEmpty());
    }

    // A load's pause before it writes the flash or the adapter (the monitor
    // loads, FLASH, Halvo) lets the window answer its events all along (a
    // timer here).
    void loadPauseAnswers_data()
    {
        QTest::addColumn<int>("road");
        QTest::addColumn<QString>("from");    // the pause begins once this is shown
        // and is over when this is shown (empty: once the MCU receives a byte
        // after its load start, 0x04)
        QTest::addColumn<QString>("until");
        QTest::newRow("monitor 2.0, erase") << int(Monitor2) << "Erasing Flash Memory..." << "Loading code";
        QTest::newRow("monitor 3.0, before the code") << int(Monitor3) << "Loading code" << "INFO: start loading : ";
        QTest::newRow("monitor 4.0, before the code") << int(Monitor4) << "Loading code" << "INFO: start loading : ";
        QTest::newRow("FLASH, before the code") << int(Flash) << "Loading code" << QString();
        QTest::newRow("Halvo PROG, before the code") << int(HalvoProg) << "INFO: start sleep before loading"
                                                      << "INFO: start loading : ";
    }
    void loadPauseAnswers()
    {
        QFETCH(int, road);
        QFETCH(QString, from);
        QFETCH(QString, until);
        Rig r(4);
        RoadPeer mcu(Road(road), r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Road(road));
        r.w.setDebugMessages(true);
        int answered = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            const QString shown = r.output();
            if (shown.contains(from) && (until.isEmpty() ? r.peer.received().endsWith('\x04') : !shown.contains(until)))
                ++answered;
        });
        tick.start(10);
        r.w.uploadProgram("32", "10000000", r.imageFile(countedImage(1, 20)), 19200);
        QVERIFY2(r.reported(), qPrintable(r.output()));
        // A pause that holds the window answers once at most, as it prints.
        QVERIFY2(answered >= 3, qPrintable(QString::number(answered)));
    }

    // A 4.0 ROM whose reset greeting reads as 3.0 still has its checksums taken.
    void monitor4KeepsItsGeneration()
    {
        Rig r(4);
        MonitorPersona mcu(4);
        r.peer.setPersona(&mcu);
        QVERIFY(r.open(19200, 0, 1));
        r.w.loadMode = 3;  // ROM2: no reset before the dispatch
        r.w.romVersion = 4;
        r.w.uploadProgram("32", "10000000", r.imageFile(countedImage(1, 20)), 19200);
        QVERIFY2(r.output().contains("ROM VERSION 4.0"), qPrintable(r.output()));
        QVERIFY2(r.output().contains("Loaded 20 line code to 10000000"), qPrintable(r.output()));
        QCOMPARE(mcu.memory.read(0x10000000 + 4 * 19), 0x11000013u);
    }

    // The id byte of a master-slave project, written the way the ROM takes it.
    void macAddress_data()
    {
        QTest::addColumn<int>("road");
        QTest::newRow("ROM 1.0 menu") << int(RomMenu);
        QTest::newRow("monitor 3.0") << int(Monitor3);
        QTest::newRow("FLASH") << int(Flash);
        QTest::newRow("FLASH_ROM") << int(FlashRom);
    }
    void macAddress()
    {
        QFETCH(int, road);
        Rig r(3);
        RoadPeer mcu(Road(road), r);
        QVERIFY(r.open(19200, 0, 1));
        prepareRoad(r, Road(road));
        r.w.masterSlave = true;
        r.w.romStandalone = true;  // no link packets: the personas speak plain
        r.w.uploadProgram("200", "10000000", r.imageFile(countedImage(0, 8)), 19200);
        QVERIFY2(r.output().contains("set MAC ADDRESS to 200"), qPrintable(r.output()));
        QVERIFY(!r.output().contains("ERR:"));
        QCOMPARE(mcu.memory->read(0x1001f3f0), 0xc8u);
        // The program is in flash; the boot ROM answers until Run starts it.
        if (road == Flash || road == FlashRom)
            QCOMPARE(r.w.ui->mcuStateLabel->text(), QString("MCU Run in ROM"));
    }

    // --- the flash writer over JTAG

    void flashWriter_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("blocks");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("30 bytes, short header") << countedImage(5, 1, 2) << 1;
        QTest::newRow("6 + 256 words") << countedImage(6, 256) << 1;
        QTest::newRow("6 + 257 words") << countedImage(6, 257) << 2;
        QTest::newRow("the build's layout") << countedImage(57, 300) << 2;
    }
    void flashWriter()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, blocks);
        Rig r(4);
        FlashWriterPersona writer;
        r.peer.setPersona(&writer);
        QVERIFY(r.open(1500000, 1, 1));
        r.w.loadDialog->speedBox->setCurrentIndex(0);
        r.w.loadDialog->setLoadTarget("10000000", r.imageFile(image));
        r.w.loadDialog->okButton->click();

        // The header command: the first six header words after the count
        // word, zero past a shorter header; the program from the load address.
        const int words = image.size() / 4;
        const int n = int(Tarvik::imageHeaderCount(image));
        QCOMPARE(writer.header.size(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(writer.header[i], i < n ? 0xdeadbeefu : 0u);
        QCOMPARE(writer.commands.size(), 2 + blocks);
        const int program = qMax(0, words - n - 1);
        for (int k = 0; k < program; ++k)
            QCOMPARE(writer.flashWord(0x10000000u + 4u * quint32(k)), 0x11000000u + quint32(k));
        QCOMPARE(writer.flash.size(), program);
        QVERIFY(writer.ended);
        QVERIFY(r.output().contains("Loaded " + QString::number(program) + " line code to 10000000"));
        QCOMPARE(r.w.serialPort->getBaudRate(), 1500000);
        QVERIFY(!r.w.ui->menuDebug->isEnabled());
    }

    // A count past the image's end: refused before the speed switch and the header.
    void flashWriterRefusesABadCount()
    {
        Rig r(4);
        FlashWriterPersona writer;
        r.peer.setPersona(&writer);
        QVERIFY(r.open(19200, 1, 1));
        r.w.uploadProgram("32", "10000000", r.imageFile(countingImage(3, 2)), 19200);
        QVERIFY2(r.output().contains("ERR: Image header count 17 exceeds the 2 words of the image, nothing loaded"),
                 qPrintable(r.output()));
        QVERIFY(!r.reported());
        QVERIFY(r.peer.received().isEmpty());
        QCOMPARE(r.peer.lineRate(), 19200);
        QVERIFY(!r.w.busy.load);
    }

    // A stale acknowledge before the header does not stand for the header's.
    // A load cut short says that it did not end.
    void flashWriterFaults_data()
    {
        QTest::addColumn<int>("silentFrom");
        QTest::addColumn<bool>("flipAck");
        QTest::addColumn<bool>("staleAck");
        QTest::addColumn<QString>("message");
        QTest::newRow("silent at the header") << 0 << false << false << "fail to load code";
        QTest::newRow("stale ack, silent header") << 0 << false << true << "fail to load code";
        QTest::newRow("silent mid-load") << 2 << false << false << "fail to load code at 10000400";
        QTest::newRow("corrupt acknowledge") << -1 << true << false << "fail to load code";
    }
    void flashWriterFaults()
    {
        QFETCH(int, silentFrom);
        QFETCH(bool, flipAck);
        QFETCH(bool, staleAck);
        QFETCH(QString, message);
        Rig r(4);
        FlashWriterPersona writer;
        writer.silentFrom = silentFrom;
        r.peer.setPersona(&writer);
        QVERIFY(r.open(1500000, 1, 1));
        if (staleAck) {
            r.peer.send(QByteArray("\x06\x06", 2));
            McuPeer::spin(100);
        }
        // (The state is the probe's: the load brings the flash writer back
        // first, whose greeting comes before the header's acknowledge.)
        if (flipAck)
            r.peer.flipByte(writer.greeting.size(), 0x01);
        r.w.uploadProgram("32", "10000000", r.imageFile(countingImage(6 + 600)), 19200);
        QVERIFY2(r.output().contains(message), qPrintable(r.output()));
        QVERIFY(!r.reported());
        // The header went out: the flash may hold part of the program.
        QVERIFY2(r.output().contains(" did not end, the MCU may hold part of it"), qPrintable(r.output()));
    }
};

QTEST_MAIN(TestUpload)
#include "test_upload.moc"
