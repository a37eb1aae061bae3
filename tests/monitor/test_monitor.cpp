// The monitor's commands and the boot ROM 1.0 menu through the pseudo-terminal:
// the bytes on the wire, what the simulated MCU's memory holds afterwards,
// the refusals, and every primitive failing within its bound on a silent MCU.
#include "monitorrig.h"

#include "persona_bootrom.h"
#include "persona_halvo.h"
#include "persona_monitor.h"

namespace {

// The primitive a table row runs.
enum Op { Read, ReadCount28, ReadBadCount, Write, WriteBlockEmpty, WriteBlock, FlashBlock, FlashWord, Erase,
          ModeI, ModeUpperI, ModeR, ModeD, Jump, JumpAck };

// Runs one primitive with fixed arguments and drops its result, so callers judge by the wire, the
// output text, mcuState and primitiveOk. The expected bytes in commandBytes_data() repeat these
// arguments, so the two must change together.
void run(Tarvik* w, int op)
{
    switch (op) {
    case Read: w->readMemory("01001ff8", "1"); break;
    // The count is decimal here but goes out in hexadecimal: 28 becomes 1c on the wire.
    case ReadCount28: w->readMemory("10200200", "28"); break;
    case ReadBadCount: w->readMemory("01000000", "x"); break;
    case Write: w->writeMemory("1F800b07", "A5"); break;
    case WriteBlockEmpty: w->writeMemoryBlock("01000000", {}); break;
    case WriteBlock: w->writeMemoryBlock("01000000", {"12345678", "9abcdef0"}); break;
    case FlashBlock: w->writeFlashBlock("10000100", {"00000001", "00000002"}, false); break;
    case FlashWord: w->writeFlashWord("10000100", "0000ffff"); break;
    case Erase: w->eraseFlash("10000200", "2", false); break;
    case ModeI: w->sendLowerIMode(); break;
    case ModeUpperI: w->sendUpperIMode(); break;
    case ModeR: w->enterRomMode(); break;
    case ModeD: w->enterDebugMode(); break;
    case Jump: w->jumpTo("10000000"); break;
    case JumpAck: w->jumpToWithAck("10000000"); break;
    }
}

// Frames text as the MCU frames a data reply: two 0x02 bytes before it, two 0x03 bytes after it.
// The output filters below recognise a data reply by the same leading pair.
QByteArray block(const QByteArray& text)
{
    return QByteArray("\x02\x02", 2) + text + QByteArray("\x03\x03", 2);
}

} // namespace

// Each test builds its own rig and persona, so no link, memory or window state passes from one
// test or table row to the next. A slot ending in _data fills the rows for the slot of the same
// name.
class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    // The rig's constructor takes its working directory from this variable. QTest skips all the
    // test functions when initTestCase() fails, so a missing setting shows up once, here.
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }

    // --- monitor commands

    void commandBytes_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QByteArray>("wire");
        // The mcuState expected after the command. Each row starts from attach()'s default of 1,
        // so a 1 here means the command leaves the state alone.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("answered"); // a complete answer came
        QTest::newRow("read one") << int(Read) << QByteArray("r01001ff8 1\r") << 1 << true;
        QTest::newRow("read 28 as 1c") << int(ReadCount28) << QByteArray("r10200200 1c\r") << 1 << true;
        // A count that is no number still goes out, as 0, but primitiveOk must then be false
        // although the MCU is not silent.
        QTest::newRow("read count x as 0") << int(ReadBadCount) << QByteArray("r01000000 0\r") << 1 << false;
        QTest::newRow("write keeps the case") << int(Write) << QByteArray("w1F800b07 1 A5\r") << 1 << true;
        QTest::newRow("block of none") << int(WriteBlockEmpty) << QByteArray("w01000000 0\r") << 1 << true;
        QTest::newRow("block") << int(WriteBlock) << QByteArray("w01000000 2 12345678 9abcdef0\r") << 1 << true;
        QTest::newRow("flash block") << int(FlashBlock) << QByteArray("f10000100 2 00000001 00000002\r") << 1 << true;
        // The bytes go out like those of a flash block, yet on this generation 2 persona the
        // single word does not end with primitiveOk set.
        QTest::newRow("flash word") << int(FlashWord) << QByteArray("f10000100 1 0000ffff\r") << 1 << false;
        QTest::newRow("erase") << int(Erase) << QByteArray("e10000200 2\r") << 1 << true;
        QTest::newRow("mode i") << int(ModeI) << QByteArray("i\r") << 1 << true;
        QTest::newRow("mode I") << int(ModeUpperI) << QByteArray("I\r") << 3 << true;
        QTest::newRow("mode R") << int(ModeR) << QByteArray("R\r") << 1 << true;
        QTest::newRow("mode D") << int(ModeD) << QByteArray("D\r") << 3 << true;
        QTest::newRow("jump") << int(Jump) << QByteArray("j10000000\r") << 2 << true;
        QTest::newRow("jump with ack") << int(JumpAck) << QByteArray("j10000000\r") << 2 << true;
    }
    void commandBytes()
    {
        QFETCH(int, op);
        QFETCH(QByteArray, wire);
        QFETCH(int, state);
        QFETCH(bool, answered);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        run(r.w, op);
        QVERIFY2(r.peer.waitForBytes(wire.size()), r.peer.received().constData());
        // This wait has to time out: it gives any surplus byte 100 ms to arrive, so that the
        // comparison after it covers everything the command sent.
        QVERIFY(!r.peer.waitForBytes(wire.size() + 1, 100));
        QCOMPARE(r.peer.received(), wire);
        QCOMPARE(r->mcuState, state);
        QVERIFY(r.prompts.records.isEmpty());
        QCOMPARE(r->primitiveOk, answered);
        if (answered)
            QVERIFY2(!r.output().contains("ERR"), qPrintable(r.output()));
    }

    void readReplies()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        mcu.memory.poke(0x01000000, 0x12345678);
        mcu.memory.poke(0x01000004, 0x9abcdef0);
        QCOMPARE(r->readMemory("01000000", "2"), QStringList({"12345678", "9abcdef0"}));
        // A count of zero gives a list holding one empty string, not an empty list. The empty list
        // is what a refused read returns, as notHexAddressIsRefused() checks, so the two cases can
        // be told apart.
        QCOMPARE(r->readMemory("01000000", "0"), QStringList{""});
        QCOMPARE(r->readMemory("10000000", "1"), QStringList{"ffffffff"}); // erased flash
    }

    // A reply that no primitive took does not pass for the next read's answer.
    void strayReplyDoesNotShiftReads()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        mcu.memory.poke(0x01000000, 0x11111111);
        mcu.memory.poke(0x01000004, 0x22222222);
        r.peer.send(block("deadbeef"));
        QVERIFY(r.peer.waitForSent());
        // Runs the event loop so that the program has taken in the stray block before the read
        // starts. Arriving later, it would be in a race with the real answer.
        McuPeer::spin(100);
        QCOMPARE(r->readMemory("01000000", "1"), QStringList{"11111111"});
        // A flash write on 2.0 leaves its data block untaken (the MCU sent one anyway).
        mcu.setGenerationReply(4);
        // attach() left romVersion at 2 while the persona now replies as generation 4, so the call
        // returns no checksum and its block stays behind. The next read must still get the word at
        // 01000004.
        QCOMPARE(r->writeFlashBlock("10000000", {"00000005"}, false), QString());
        QCOMPARE(r->readMemory("01000004", "1"), QStringList{"22222222"});
    }

    void flashModel()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        // Bit 0x40 of the control word is the write enable. It is clear in 0xffffff00, so the
        // flash write below must leave the erased word as it was.
        mcu.memory.poke(McuMemory::ControlWord, 0xffffff00); // write enable off
        r->writeFlashBlock("10000000", {"00000000"}, false);
        QCOMPARE(mcu.memory.read(0x10000000), 0xffffffffu);
        QVERIFY(r->enableFlashWrite());
        // Enabling reads the word, clears bits 8 to 15, sets bit 0x40 and writes the result back:
        // ffffff00 becomes ffff0040. The upper half and the other low bits are kept.
        QCOMPARE(mcu.lines.last(), QByteArray("w1f800004 1 ffff0040"));
        r->writeFlashBlock("10000000", {"12345678"}, false);
        QCOMPARE(mcu.memory.read(0x10000000), 0x12345678u);
        QVERIFY(r->eraseFlash("10000000", "1"));
        QCOMPARE(mcu.memory.read(0x10000000), 0xffffffffu);
        QVERIFY(r->disableFlashWrite());
        // Disabling changes the word in the same way but clears bit 0x40, so ffff0040 becomes
        // ffff0000.
        QCOMPARE(mcu.lines.last(), QByteArray("w1f800004 1 ffff0000"));
    }

    void flashControlWord_data()
    {
        QTest::addColumn<quint32>("before");
        QTest::addColumn<QByteArray>("enabled");
        QTest::addColumn<QByteArray>("disabled");
        // Bits 8 to 15 go to zero in both directions, and the low byte differs only in bit 0x40:
        // ff with it, bf without it.
        QTest::newRow("all set") << 0xffffffffu << QByteArray("ffff00ff") << QByteArray("ffff00bf");
        // The value is sent without leading zeros, so the wire carries 40 and 0 rather than eight
        // digits.
        QTest::newRow("zero") << 0u << QByteArray("40") << QByteArray("0");
    }
    void flashControlWord()
    {
        QFETCH(quint32, before);
        QFETCH(QByteArray, enabled);
        QFETCH(QByteArray, disabled);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        mcu.memory.poke(McuMemory::ControlWord, before);
        r->enableFlashWrite();
        QCOMPARE(mcu.lines.last(), "w1f800004 1 " + enabled);
        // Puts the starting word back, since enableFlashWrite() has just changed it and disabling
        // must be judged from the same value.
        mcu.memory.poke(McuMemory::ControlWord, before);
        r->disableFlashWrite();
        QCOMPARE(mcu.lines.last(), "w1f800004 1 " + disabled);
    }

    // Unread, the control word is not written over with a guess.
    void unreadControlWordIsNotWritten()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        mcu.memory.poke(McuMemory::ControlWord, 0x12345600);
        // Drops only the data blocks and lets the other replies through, so the MCU is alive but
        // the value of the control word never arrives.
        r.peer.setOutputFilter([](const QByteArray& b) { return b.startsWith("\x02\x02") ? QByteArray() : b; });
        QVERIFY(!r->enableFlashWrite());
        // The whole list is compared, not just its last line: one read went out and no write
        // followed it.
        QCOMPARE(mcu.lines, QList<QByteArray>{"r1f800004 1"});
        QCOMPARE(mcu.memory.read(McuMemory::ControlWord), 0x12345600u);
    }

    void flashBound_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("sent");
        // The rig's flash runs from 0x10000000 for 0x20000 bytes, so it ends at 0x10020000. Two
        // words from 0x1001fff8 end exactly there and are allowed; a third would reach 0x10020004.
        QTest::newRow("two fit before the end") << "1001fff8" << 2 << true;
        QTest::newRow("three do not") << "1001fff8" << 3 << false;
        QTest::newRow("none at the end") << "10020000" << 1 << false;
        // This address lies beyond the end of the flash, yet the bound does not apply to it and
        // all 200 words are sent.
        QTest::newRow("NRV unchecked") << "10200200" << 200 << true;
    }
    void flashBound()
    {
        QFETCH(QString, address);
        QFETCH(int, words);
        QFETCH(bool, sent);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        r->writeFlashBlock(address, QVector<QString>(words, "00000000"), false);
        // Where bytes are expected the wait may take the full arrival bound, as it ends when they
        // come. Where none are expected it always runs out, so it is kept to 100 ms.
        QCOMPARE(r.peer.waitForBytes(1, sent ? McuPeer::ArrivalBoundMs : 100), sent);
        QCOMPARE(r.output().contains("Data to write to Flash exceeds maxium Flash boundary, Fail to write"), !sent);
    }

    void checksumReplyOnGeneration4()
    {
        MonitorRig r;
        MonitorPersona mcu(4);
        QVERIFY(r.attach(&mcu, 1, 4));
        // With the write enable set beforehand the flash takes the words, and the sums below are
        // those of what was written.
        mcu.memory.poke(McuMemory::ControlWord, 0x40);
        // The checksum is a 32-bit sum that wraps: ffffffff + 2 is 100000001, of which 1 remains.
        QCOMPARE(r->writeFlashBlock("10000000", {"ffffffff", "00000002"}, false), QString("1"));
        // The sum comes back as upper-case hexadecimal without leading zeros, so 0000000a reads as
        // A.
        QCOMPARE(r->writeFlashWord("10000010", "0000000a"), QString("A"));
        mcu.memory.corruptAt(0x10000020, 0x100);
        QCOMPARE(r->writeFlashBlock("10000020", {"0000000a"}, false), QString("10A")); // the sum of what it holds
        mcu.failNextChecksum();
        // The word is 1 but the MCU reports 2, and the call hands on the reported sum. A mismatch
        // is therefore for the caller to find, by comparing the returned text with its own sum.
        QCOMPARE(r->writeFlashBlock("10000030", {"00000001"}, false), QString("2"));
    }

    void halvoLetters()
    {
        MonitorRig r;
        HalvoPersona halvo;
        QVERIFY(r.attach(&halvo, 1, 2));
        r->loadMode = 4; // PROG: the adapter's checksum is the result
        QVERIFY(r->eraseFlash("10006000", "1", true));
        // 3 + 4 gives 7. It is returned although romVersion is 2, for which the same call without
        // the last argument set returned nothing in strayReplyDoesNotShiftReads().
        QCOMPARE(r->writeFlashBlock("10006000", {"00000003", "00000004"}, true), QString("7"));
        // The last argument of both calls, true here, selects the upper-case letters E and F; the
        // monitor commands elsewhere use e and f.
        QCOMPARE(halvo.lines, QList<QByteArray>({"E10006000 1", "F10006000 2 00000003 00000004"}));
        QCOMPARE(halvo.programmer.read(0x10006004), 4u);
    }

    void notHexAddressIsRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("prefix") << "0x10000000";
        QTest::newRow("letters") << "1000zz00";
        // The trailing blank matters: an address is refused as it stands, not trimmed first.
        QTest::newRow("blank") << "10000000 ";
        QTest::newRow("empty") << "";
        // Every character is a hexadecimal digit, but the value needs more than 32 bits.
        QTest::newRow("nine digits") << "100000000";
    }
    void notHexAddressIsRefused()
    {
        QFETCH(QString, address);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        QVERIFY(r->readMemory(address, "1").isEmpty());
        QVERIFY(!r->writeMemory(address, "1"));
        QVERIFY(!r->writeMemoryBlock(address, {"1"}));
        QVERIFY(r->writeFlashBlock(address, {"1"}, false).isEmpty());
        QVERIFY(r->writeFlashWord(address, "1").isEmpty());
        QVERIFY(!r->eraseFlash(address, "1"));
        r->jumpTo(address);
        r->jumpToWithAck(address);
        QVERIFY(!r->romMenuWrite(address, "1"));
        QVERIFY(!r.peer.waitForBytes(1, 100));
        // A refused jump must not move the state to 2, as a jump that is sent does.
        QCOMPARE(r->mcuState, 1);
        // One message for each of the nine calls above. A primitive added to this list raises the
        // count.
        QCOMPARE(r.output().count("is not hexadecimal"), 9);
    }

    void refusedWhenNotWritable()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 1)); // boot ROM 1.0 over UART, T4: the debug check refuses
        QVERIFY(r->readMemory("10000000", "1").isEmpty());
        QVERIFY(r->writeFlashBlock("10000000", {"1"}, false).isEmpty());
        r->jumpTo("10000000");
        QVERIFY(r.output().contains("MCU not in write mode, Fail to write data to it"));
        QVERIFY(r.prompts.texts().contains("Please switch MCU to User debug program"));
        QCOMPARE(r->mcuState, 1);
        QVERIFY(!r.peer.waitForBytes(1, 100));
    }

    void runToMain()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 3));
        r->connectionKind = 1;
        // Without a load address there is nothing to jump to: the call only reports it, and
        // runTimer stays unstarted.
        r->loadAddress.clear();
        r->runToMain();
        QVERIFY(r.output().contains("Missed main function in the application"));
        QVERIFY(!r->runTimer.isValid());
        r->loadAddress = "10000000";
        r->runToMain();
        QVERIFY(r.peer.waitForReceived("j10000000\r"));
        QVERIFY(r->runTimer.isValid());
        QCOMPARE(r->mcuState, 2);
    }

    void writeAcknowledgesOff()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        r.peer.setSilent(true);
        r->writeAck = false;
        r->replyWaitMs = 60000;  // reached only by a wait for an acknowledge
        QElapsedTimer t;
        t.start();
        // With acknowledges off the write counts as done once it is sent, so it returns true on a
        // silent MCU.
        QVERIFY(r->writeMemory("01000000", "1"));
        QVERIFY(t.elapsed() < r->replyWaitMs);
        // Asked for directly, the wait still runs its whole 300 ms and reports that no acknowledge
        // came; turning writeAck off only keeps the primitives from waiting.
        QVERIFY(!r->waitMemWriteDoneFor(300));
        QVERIFY(t.elapsed() >= 300);
    }

    // An acknowledge that other events follow at once (a trace start's
    // blocks, in the same piece of bytes) is still the answer.
    void writeAckFollowedAtOnce()
    {
        struct AckThenBlock : McuPersona
        {
            void received(const QByteArray&) override
            {
                // The literal is split because a hexadecimal escape takes in every hex digit after
                // it, so the 1 would join \x0b. The 9 counts the bytes sent: two 06, two 0b, three
                // characters and two 10.
                peer->send(QByteArray("\x06\x06\x0b\x0b" "1 2\x10\x10", 9));
            }
        } mcu;
        MonitorRig r;
        QVERIFY(r.attach(&mcu));
        // Zeroed before the send, so that a leftover token cannot stand in for the acknowledge.
        r->getSerialPort()->setLastToken(0);
        r->writeData("t", false);
        QVERIFY(r->waitMemWriteDoneFor(r->replyWaitMs));
    }

    // --- every primitive on a silent MCU: its message within its bound

    void silentMcu_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("message");
        QTest::newRow("read") << int(Read) << "read ready not reached";
        QTest::newRow("write") << int(Write) << "write ready not reached";
        QTest::newRow("block") << int(WriteBlock) << "write ready not reached";
        QTest::newRow("flash block") << int(FlashBlock) << "write ready not reached";
        QTest::newRow("flash word") << int(FlashWord) << "write ready not reached";
        QTest::newRow("erase") << int(Erase) << "erase flash done not reached";
        QTest::newRow("mode R") << int(ModeR) << "write ready not reached";
        QTest::newRow("jump with ack") << int(JumpAck) << "write ready not reached";
    }
    void silentMcu()
    {
        QFETCH(int, op);
        QFETCH(QString, message);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        r.peer.setSilent(true);
        // Shortens each wait to 400 ms. The elapsed time is checked against that plus the slack,
        // so a primitive that ignores replyWaitMs for a much longer wait fails the test.
        r->replyWaitMs = MonitorRig::SilentBoundMs;
        QElapsedTimer t;
        t.start();
        run(r.w, op);
        QVERIFY2(t.elapsed() < MonitorRig::SilentBoundMs + MonitorRig::BusySlackMs,
                 QByteArray::number(t.elapsed()).constData());
        QVERIFY2(r.output().contains(message), qPrintable(r.output()));
        QVERIFY(!r->primitiveOk);
    }

    void silentBootRom_data()
    {
        QTest::addColumn<QByteArray>("lost"); // replies holding this never arrive
        QTest::addColumn<QString>("message");
        // A menu write passes three prompts in turn, for the address, the value and the next
        // choice. Each row loses one of them, and the number in the message tells at which step
        // the exchange stopped.
        QTest::newRow("address prompt") << QByteArray("Address") << "MCU communication fail at 01";
        QTest::newRow("value prompt") << QByteArray("Value") << "MCU communication fail at 02";
        QTest::newRow("choice prompt") << QByteArray("o> ") << "MCU communication fail at 03";
    }
    void silentBootRom()
    {
        QFETCH(QByteArray, lost);
        QFETCH(QString, message);
        MonitorRig r;
        BootRomPersona rom;
        QVERIFY(r.attach(&rom, 1, 1));
        r.peer.setOutputFilter([lost](const QByteArray& b) { return b.contains(lost) ? QByteArray() : b; });
        QElapsedTimer t;
        t.start();
        QVERIFY(!r->romMenuWrite("1f800004", "40"));
        // Up to three steps each wait under their own bound, here the rig's normal 3000 ms, so the
        // limit is 9000 ms plus the slack.
        QVERIFY(t.elapsed() < 3 * MonitorRig::ReplyBoundMs + MonitorRig::BusySlackMs);
        QVERIFY2(r.output().contains(message), qPrintable(r.output()));
        r.peer.setSilent(true);
        r->replyWaitMs = MonitorRig::SilentBoundMs;
        QVERIFY(!r->waitUartRead());
    }

    // A closed port or a disconnected MCU ends a wait at once.
    void noLinkEndsWaitsAtOnce()
    {
        MonitorRig r;
        r->replyWaitMs = 60000;  // reached only by a wait for its bound
        // No attach() here, so the port stays closed. The state and the ROM version are set by
        // hand to get the primitives past their refusals and as far as their waits.
        r->setMCUState(1);
        r->romVersion = 2;
        QElapsedTimer t;
        t.start();
        r->writeMemory("01000000", "1");
        r->readMemory("01000000", "1");
        QVERIFY(t.elapsed() < r->replyWaitMs);
        // A closed port gives the same message as a wait that ran out; only the elapsed time tells
        // them apart.
        QVERIFY(r.output().contains("write ready not reached"));
    }

    // --- boot ROM 1.0 menu

    void romMenuWrite()
    {
        MonitorRig r;
        BootRomPersona rom;
        QVERIFY(r.attach(&rom, 1, 1));
        QVERIFY(r->romMenuWrite("1f800004", "40"));
        // The first 1 is the menu choice, sent without a line end; the address 1f800004 and the
        // value 40 follow, each ended by a newline.
        QCOMPARE(r.peer.received(), QByteArray("11f800004\n40\n"));
        // Back at 1, the number romMenuFileReceive() passes when it waits for the choice prompt,
        // so the menu is ready for another command.
        QCOMPARE(r->romMenuWait, 1);
        QCOMPARE(rom.memory.read(0x1f800004), 0x40u);
        QCOMPARE(rom.choices, QList<QByteArray>{"1 1f800004 40"});
    }

    // The menu's file receive, as the boot-ROM load drives it.
    void romMenuFileReceive()
    {
        MonitorRig r;
        BootRomPersona rom;
        QVERIFY(r.attach(&rom, 1, 1));
        // Sets the write enable bit through the menu first, as the file received below goes to
        // flash.
        QVERIFY(r->romMenuWrite("1f800004", "40"));
        r->loadAddress = "10000000";
        // Each step names the prompt it waits for by a number and a signal, and sends its text.
        // The order is the menu's own: choice, address, then the file's bytes.
        QVERIFY(r->romMenuStep(2, "5", SIGNAL(romMenuAddrReady())));
        QVERIFY(r->romMenuStep(4, "10000000\n", SIGNAL(romMenuFileReady())));
        // The bytes go least significant first, so 78 56 34 12 makes the word 0x12345678, and the
        // fifth byte starts a second word. Latin-1 keeps one character to each byte.
        QVERIFY(r->romMenuStep(1, QString::fromLatin1("\x78\x56\x34\x12\x7f"), SIGNAL(romMenuChoiceReady())));
        QCOMPARE(rom.memory.read(0x10000000), 0x12345678u);
        QCOMPARE(rom.memory.read(0x10000004), 0x7fu); // a partial last word is padded with zeros
        // The last number is the count of bytes received, 5, not of words.
        QCOMPARE(rom.choices.last(), QByteArray("5 10000000 5"));
    }

    void slaveId_data()
    {
        QTest::addColumn<int>("rom");
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("menu") << 1 << 1 << QByteArray("11001f3f0\n20\n");
        QTest::newRow("monitor") << 2 << 1 << QByteArray("w1001f3f0 1 20\r");
        // Outside state 1 nothing is sent, and the user gets a prompt instead.
        QTest::newRow("not in ROM") << 2 << 2 << QByteArray();
    }
    void slaveId()
    {
        QFETCH(int, rom);
        QFETCH(int, state);
        QFETCH(QByteArray, wire);
        MonitorRig r;
        BootRomPersona menu;
        MonitorPersona monitor(2);
        QVERIFY(r.attach(rom == 1 ? static_cast<McuPersona*>(&menu) : &monitor, state, rom));
        // The ID's address lies in flash, so the write enable is set in advance. The expected
        // bytes hold the ID write alone, which shows that writeSlaveId() does not set it itself.
        menu.memory.poke(McuMemory::ControlWord, 0x40);
        monitor.memory.poke(McuMemory::ControlWord, 0x40);
        r->writeSlaveId("20");
        if (wire.isEmpty()) {
            QVERIFY(!r.peer.waitForBytes(1, 100));
            QCOMPARE(r.prompts.titles(), QStringList{"MCU not ready"});
            return;
        }
        QVERIFY(r.peer.waitForBytes(wire.size()));
        QCOMPARE(r.peer.received(), wire);
        const McuMemory& memory = rom == 1 ? menu.memory : monitor.memory;
        // Only the low byte is compared, as the ID takes up no more than that.
        QCOMPARE(memory.read(0x1001f3f0) & 0xff, 0x20u);
    }

    // --- memory tests

    void ramTest_data()
    {
        QTest::addColumn<int>("rom");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<quint32>("corrupt");
        QTest::addColumn<QString>("result");
        QTest::newRow("monitor passes") << 2 << "1000000" << 3 << 0u << "RAM Test Passed";
        QTest::newRow("menu passes") << 1 << "1000000" << 2 << 0u << "RAM Test Passed";
        QTest::newRow("monitor bad word") << 2 << "1000000" << 3 << 0x01000004u << "RAM Test Failed: 1 failed out of 3";
        QTest::newRow("menu bad word") << 1 << "1000000" << 2 << 0x01000000u << "RAM Test Failed: 1 failed out of 2";
        // The RAM ends at 0x01008000, so only two words are left from 0x01007ff8 and the count of
        // 5 is cut to 2. The corrupt word is the second of them.
        QTest::newRow("end of RAM") << 2 << "1007ff8" << 5 << 0x01007ffcu << "RAM Test Failed: 1 failed out of 2";
        QTest::newRow("none") << 2 << "1000000" << 0 << 0u << "RAM Test Passed";
    }
    void ramTest()
    {
        QFETCH(int, rom);
        QFETCH(QString, start);
        QFETCH(int, count);
        QFETCH(quint32, corrupt);
        QFETCH(QString, result);
        MonitorRig r;
        BootRomPersona menu;
        MonitorPersona monitor(2);
        QVERIFY(r.attach(rom == 1 ? static_cast<McuPersona*>(&menu) : &monitor, 1, rom));
        if (corrupt) {
            // Both memories get the fault, though only the persona attached above takes part in
            // the test.
            menu.memory.corruptAt(corrupt, 0x1000);
            monitor.memory.corruptAt(corrupt, 0x1000);
        }
        // True means that the test ran, even when words failed; the verdict is in the output text.
        // Only a refusal returns false, as in ramTestRefusals().
        QVERIFY(r->ramTest(start, count));
        QVERIFY2(r.output().trimmed().endsWith(result), qPrintable(r.output()));
        QVERIFY(r->sportOutput);
        if (count == 0)
            QVERIFY(r.peer.received().isEmpty());
    }

    void ramTestRefusals_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("message");
        QTest::newRow("not ROM") << 2 << "1000000" << "Failed RAM Test: Test RAM has to be done under ROM mode";
        QTest::newRow("not hex") << 1 << "10zz" << "Failed RAM Test: RAM start address is not in hex format";
        // ffff00 lies just below the RAM's base of 0x01000000, and 1008000 in the next row is the
        // first address past its end.
        QTest::newRow("below") << 1 << "ffff00" << "Failed RAM Test: RAM start address is not in the range";
        QTest::newRow("past") << 1 << "1008000" << "Failed RAM Test: RAM start address is not in the range";
    }
    void ramTestRefusals()
    {
        QFETCH(int, state);
        QFETCH(QString, start);
        QFETCH(QString, message);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, state));
        QVERIFY(!r->ramTest(start, 4));
        QVERIFY(r.output().trimmed().endsWith(message));
        QVERIFY(!r.peer.waitForBytes(1, 100));
    }

    void silentRamTestEndsAtOnce()
    {
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu));
        r.peer.setSilent(true);
        r->replyWaitMs = MonitorRig::SilentBoundMs;
        QElapsedTimer t;
        t.start();
        r->ramTest("1000000", 100);
        // A wait of 400 ms for each of the 100 words would take 40 seconds, so keeping this limit
        // means stopping at the first word without an answer.
        QVERIFY(t.elapsed() < MonitorRig::SilentBoundMs + MonitorRig::BusySlackMs);
        QVERIFY2(r.output().trimmed().endsWith("RAM Test Failed: no answer at 1000000"), qPrintable(r.output()));
        QCOMPARE(r.output().count("RAM Test Failed"), 1);
    }

    // The flash takes the test words only with its write enable set, which
    // the test sets (and clears) itself; afterwards the boot ROM answers.
    void flashTest_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("fault"); // 0 none, 1 a corrupt word, 2 no read reply, 3 silent
        QTest::addColumn<QString>("result");
        QTest::newRow("passes") << "10000000" << 4 << 0 << "Flash Test Passed";
        QTest::newRow("bad word") << "10000000" << 4 << 1 << "Flash Test Failed: 1 out of 4";
        QTest::newRow("nothing read back") << "10000000" << 4 << 2
                                           << "Flash Test Failed: could not read the test data back";
        QTest::newRow("silent") << "10000000" << 4 << 3 << "Flash Test Failed: could not load test data";
        // From 0x1001fff0 to the end at 0x10020000 there are 16 bytes, so the ten words asked for
        // are cut to four and the test still passes.
        QTest::newRow("near the end") << "1001fff0" << 10 << 0 << "Flash Test Passed";
        QTest::newRow("outside flash") << "20000000" << 4 << 0
                                       << "Flash Test Failed: flash start address is not in the range";
        QTest::newRow("below flash") << "0fffff00" << 4 << 0
                                     << "Flash Test Failed: flash start address is not in the range";
    }
    void flashTest()
    {
        QFETCH(QString, start);
        QFETCH(int, count);
        QFETCH(int, fault);
        QFETCH(QString, result);
        MonitorRig r;
        MonitorPersona mcu(2);
        QVERIFY(r.attach(&mcu, 1, 1));
        if (fault == 1)
            mcu.memory.corruptAt(0x10000008, 0x1);
        if (fault == 2) {
            // The flash control word is read twice (write enable on, off): the read-back gets no reply.
            int blocks = 0;
            r.peer.setOutputFilter([&blocks](const QByteArray& b) {
                return b.contains("\x02\x02") && ++blocks > 2 ? QByteArray() : b;
            });
        }
        if (fault == 3) {
            r.peer.setSilent(true);
            r->replyWaitMs = MonitorRig::SilentBoundMs;
        }
        r->flashTest(start, count);
        QVERIFY2(r.output().trimmed().endsWith(result), qPrintable(r.output()));
        if (count == 10)
            QVERIFY(r.output().contains("Flash is smaller, adjust the test bytes to 4(x4)"));
        // A failing run reports its failure once, without a second message from a later stage.
        QCOMPARE(r.output().count("Flash Test Failed"), fault == 0 && result.endsWith("Passed") ? 0 : 1);
        if (result.endsWith("range")) {
            // Nothing erased, nothing sent.
            McuPeer::spin(100);
            QCOMPARE(r.peer.received(), QByteArray());
            QCOMPARE(mcu.loadStarts, 0);
            QCOMPARE(r->mcuState, 1);
            return;
        }
        // These are the runs whose read-back was answered, including the one with a bad word: a
        // failed verdict must leave the MCU in the same state as a passed one.
        if (fault < 2) {
            // The boot ROM's monitor answered the test: it answers after it.
            QCOMPARE(r->mcuState, 1);
            QCOMPARE(r->romVersion, 2);
            QCOMPARE(mcu.loadStarts, 1);
            QCOMPARE(mcu.memory.read(McuMemory::ControlWord) & 0x40u, 0u);
        }
    }
};

// The tests open real widgets and the rig hands qApp to the window, so an application object must
// exist before the first test. The moc file is included because the Q_OBJECT class is defined in
// this source file.
QTEST_MAIN(TestMonitor)
#include "test_monitor.moc"
