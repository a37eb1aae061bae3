// The simulated MCU's MIPS-I core, one instruction class a row: results worked
// out by hand from the architecture's definitions, delay slots, the load
// delay and the exceptions included.
#include <QtTest>

#include "simcore.h"

namespace {
// Encoders for the three instruction formats.
uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0)
{
    // The opcode bits stay 0, and no field is masked, so a register or shift amount above 31 would
    // spill into the field beside it. The arguments run rs, rt, rd, not in assembler order: R(0,
    // 0, 1, 2, 4) shifts $1 left by 4 into $2.
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
// The mask keeps a wide or negative immediate out of the register fields. A branch immediate
// counts words from the delay slot: at 0x100 an immediate of 2 leads to 0x104 + 8 = 0x10C.
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
// The target is stored as a word index, so 0x400 becomes 0x100. The top four address bits have no
// room here; a jump takes them from its delay slot's address.
uint32_t J(uint32_t op, uint32_t target) { return op << 26 | ((target >> 2) & 0x3FFFFFF); }
const uint32_t NOP = 0;
const uint32_t Base = 0x100;     // where each program starts
const uint32_t Data = 0x800;     // a data word area
const uint32_t Vector = 0x80;

using Regs = QVector<QPair<int, uint32_t>>;

// 4 KB of RAM at 0 and nothing else.
struct Ram : SimBus
{
    // Refusing each access makes an address outside the region given to setRegion a bus error,
    // which the load from 0x7000 relies on.
    bool read(uint32_t, int, uint32_t&) override { return false; }
    bool write(uint32_t, int, uint32_t) override { return false; }
};
}

// The alias keeps the comma of QPair out of the macro's argument, and the macro has to stand
// outside the namespace.
Q_DECLARE_METATYPE(Regs)

class TestSimCore : public QObject
{
    Q_OBJECT
private slots:
    void instructions_data();
    void instructions();
    void interruptWaitsForDelaySlotAndStatus();
    void returnFromException();
};

// The steps column counts executed instructions, delay slots included, so a taken branch makes it
// differ from the program's length. A NOP after a load gives the delayed register write time to
// land before the registers are compared.
void TestSimCore::instructions_data()
{
    QTest::addColumn<QVector<uint32_t>>("program");
    QTest::addColumn<Regs>("before");
    QTest::addColumn<int>("steps");
    QTest::addColumn<Regs>("after");
    QTest::addColumn<int>("exception"); // -1: none
    QTest::addColumn<uint32_t>("pc");
    QTest::addColumn<QVector<uint32_t>>("memory"); // words expected at Data, Data+4, ...

    using P = QVector<uint32_t>;
    // An empty list makes the memory loop in instructions() run zero times, so such a row says
    // nothing about RAM.
    const P none;
    // ALU
    QTest::newRow("addu wraps") << P{R(33, 1, 2, 3)} << Regs{{1, 0xFFFFFFFF}, {2, 2}} << 1 << Regs{{3, 1}} << -1 << Base + 4 << none;
    QTest::newRow("subu") << P{R(35, 1, 2, 3)} << Regs{{1, 5}, {2, 7}} << 1 << Regs{{3, 0xFFFFFFFE}} << -1 << Base + 4 << none;
    QTest::newRow("and or xor nor") << P{R(36, 1, 2, 3), R(37, 1, 2, 4), R(38, 1, 2, 5), R(39, 1, 2, 6)}
        << Regs{{1, 0xF0F0}, {2, 0xFF00}} << 4 << Regs{{3, 0xF000}, {4, 0xFFF0}, {5, 0x0FF0}, {6, 0xFFFF000F}} << -1 << Base + 16 << none;
    // 0xFFFFFFFF is -1 when signed, hence below 1, but the largest value when unsigned.
    QTest::newRow("slt signed, sltu unsigned") << P{R(42, 1, 2, 3), R(43, 1, 2, 4)} << Regs{{1, 0xFFFFFFFF}, {2, 1}} << 2
        << Regs{{3, 1}, {4, 0}} << -1 << Base + 8 << none;
    QTest::newRow("shifts by amount") << P{R(0, 0, 1, 2, 4), R(2, 0, 1, 3, 4), R(3, 0, 1, 4, 4)} << Regs{{1, 0x80000010}} << 3
        << Regs{{2, 0x00000100}, {3, 0x08000001}, {4, 0xF8000001}} << -1 << Base + 12 << none;
    // The amount 0x24 is 36, whose low five bits are 4, so the results equal those of the row
    // above.
    QTest::newRow("shifts by register, low five bits") << P{R(4, 5, 1, 2), R(6, 5, 1, 3), R(7, 5, 1, 4)} << Regs{{1, 0x80000010}, {5, 0x24}} << 3
        << Regs{{2, 0x00000100}, {3, 0x08000001}, {4, 0xF8000001}} << -1 << Base + 12 << none;
    QTest::newRow("lui ori addiu") << P{I(15, 0, 1, 0x1234), I(13, 1, 1, 0x5678), I(9, 1, 2, 0xFFFF)} << Regs{} << 3
        << Regs{{1, 0x12345678}, {2, 0x12345677}} << -1 << Base + 12 << none;
    // Sign extension would show at once: andi would give 0xFFFF8001 instead of 0x8001.
    QTest::newRow("andi xori zero-extend") << P{I(12, 1, 2, 0x8001), I(14, 1, 3, 0x8000)} << Regs{{1, 0xFFFFFFFF}} << 2
        << Regs{{2, 0x8001}, {3, 0xFFFF7FFF}} << -1 << Base + 8 << none;
    // The immediate becomes 0xFFFFFFFF. The sltiu result tells the two extensions apart:
    // 0xFFFFFFFE is below 0xFFFFFFFF but not below 0xFFFF.
    QTest::newRow("slti, sltiu compares the sign-extended immediate unsigned") << P{I(10, 1, 2, 0xFFFF), I(11, 1, 3, 0xFFFF)}
        << Regs{{1, 0xFFFFFFFE}} << 2 << Regs{{2, 1}, {3, 1}} << -1 << Base + 8 << none;
    QTest::newRow("writes to $0 are lost") << P{I(9, 0, 0, 5)} << Regs{} << 1 << Regs{{0, 0}} << -1 << Base + 4 << none;
    // HI and LO
    QTest::newRow("mult signed") << P{R(24, 1, 2, 0), R(16, 0, 0, 3), R(18, 0, 0, 4)} << Regs{{1, 0xFFFFFFFE}, {2, 3}} << 3
        << Regs{{3, 0xFFFFFFFF}, {4, 0xFFFFFFFA}} << -1 << Base + 12 << none;
    // The product is 0x2FFFFFFFA, so HI is 2; the signed row has the same LO but a HI of all ones,
    // since there the product is -6.
    QTest::newRow("multu") << P{R(25, 1, 2, 0), R(16, 0, 0, 3), R(18, 0, 0, 4)} << Regs{{1, 0xFFFFFFFE}, {2, 3}} << 3
        << Regs{{3, 2}, {4, 0xFFFFFFFA}} << -1 << Base + 12 << none;
    // LO holds the quotient -3 and HI the remainder -1, which takes the dividend's sign: -3 * 2 -
    // 1 = -7.
    QTest::newRow("div truncates toward zero") << P{R(26, 1, 2, 0), R(16, 0, 0, 3), R(18, 0, 0, 4)} << Regs{{1, uint32_t(-7)}, {2, 2}} << 3
        << Regs{{3, uint32_t(-1)}, {4, uint32_t(-3)}} << -1 << Base + 12 << none;
    QTest::newRow("divu") << P{R(27, 1, 2, 0), R(16, 0, 0, 3), R(18, 0, 0, 4)} << Regs{{1, 0xFFFFFFF9}, {2, 2}} << 3
        << Regs{{3, 1}, {4, 0x7FFFFFFC}} << -1 << Base + 12 << none;
    QTest::newRow("mthi mtlo") << P{R(17, 1, 0, 0), R(19, 2, 0, 0), R(16, 0, 0, 3), R(18, 0, 0, 4)} << Regs{{1, 7}, {2, 9}} << 4
        << Regs{{3, 7}, {4, 9}} << -1 << Base + 16 << none;
    // Overflow traps and leaves the destination alone.
    QTest::newRow("add overflows") << P{R(32, 1, 2, 3)} << Regs{{1, 0x7FFFFFFF}, {2, 1}, {3, 0xAA}} << 1 << Regs{{3, 0xAA}} << 12 << Vector << none;
    QTest::newRow("addi overflows") << P{I(8, 1, 3, 0xFFFF)} << Regs{{1, 0x80000000}, {3, 0xAA}} << 1 << Regs{{3, 0xAA}} << 12 << Vector << none;
    QTest::newRow("sub overflows") << P{R(34, 1, 2, 3)} << Regs{{1, 0x80000000}, {2, 1}, {3, 0xAA}} << 1 << Regs{{3, 0xAA}} << 12 << Vector << none;
    // Branches and jumps: the delay slot always runs.
    QTest::newRow("beq taken runs its slot") << P{I(4, 1, 2, 2), I(9, 0, 3, 1), I(9, 0, 4, 1), I(9, 0, 5, 1)}
        << Regs{{1, 5}, {2, 5}} << 3 << Regs{{3, 1}, {4, 0}, {5, 1}} << -1 << Base + 16 << none;
    QTest::newRow("bne not taken falls through") << P{I(5, 1, 2, 2), I(9, 0, 3, 1), I(9, 0, 4, 1)}
        << Regs{{1, 5}, {2, 5}} << 3 << Regs{{3, 1}, {4, 1}} << -1 << Base + 12 << none;
    // blez is taken on zero and lands at 0x10C on the bgtz, which is not taken; with both slots
    // that makes four steps, ending at 0x114.
    QTest::newRow("blez bgtz on zero") << P{I(6, 0, 0, 2), NOP, NOP, I(7, 0, 0, 5), NOP}
        << Regs{} << 4 << Regs{} << -1 << Base + 20 << none;
    // With opcode 1 the rt field picks the branch: 0 is bltz, 1 bgez, 16 bltzal and 17 bgezal.
    QTest::newRow("bltz bgez") << P{I(1, 1, 0, 2), NOP, NOP, I(1, 1, 1, 0x10), NOP}
        << Regs{{1, 0x80000000}} << 4 << Regs{} << -1 << Base + 20 << none;
    // The link skips the delay slot, so it is the branch address plus 8.
    QTest::newRow("bgezal links even when not taken") << P{I(1, 1, 17, 4), NOP} << Regs{{1, 0x80000000}} << 2
        << Regs{{31, Base + 8}} << -1 << Base + 8 << none;
    QTest::newRow("bltzal links and branches") << P{I(1, 1, 16, 4), NOP} << Regs{{1, 0x80000000}} << 2
        << Regs{{31, Base + 8}} << -1 << Base + 4 + 16 << none;
    QTest::newRow("jal") << P{J(3, 0x400), NOP} << Regs{} << 2 << Regs{{31, Base + 8}} << -1 << 0x400u << none;
    QTest::newRow("jalr to register, link in rd") << P{R(9, 1, 0, 7), NOP} << Regs{{1, 0x300}} << 2
        << Regs{{7, Base + 8}} << -1 << 0x300u << none;
    QTest::newRow("jr") << P{R(8, 1, 0, 0), I(9, 0, 2, 3)} << Regs{{1, 0x340}} << 2 << Regs{{2, 3}} << -1 << 0x340u << none;
    // Loads: sign and zero extension, and the load delay.
    QTest::newRow("lb lbu lh lhu") << P{I(32, 0, 1, Data + 3), I(36, 0, 2, Data + 3), I(33, 0, 3, Data + 2), I(37, 0, 4, Data + 2), NOP}
        << Regs{} << 5 << Regs{{1, 0xFFFFFF80}, {2, 0x80}, {3, 0xFFFF8001}, {4, 0x8001}} << -1 << Base + 20 << none;
    // The first addu sits in the load's delay slot and still reads 7; the second reads the loaded
    // word.
    QTest::newRow("load delay: the next instruction sees the old value") << P{I(35, 0, 2, Data), R(33, 2, 0, 3), R(33, 2, 0, 4)}
        << Regs{{2, 7}} << 3 << Regs{{2, 0x80010000}, {3, 7}, {4, 0x80010000}} << -1 << Base + 12 << none;
    // The word starts at 0x801, so lwl names its last byte, 0x804, and lwr its first. The lwr
    // follows at once and must merge with the lwl value still in its load delay, or the top byte
    // 0x55 would be lost.
    QTest::newRow("lwl lwr unaligned word") << P{I(34, 0, 2, Data + 4), I(38, 0, 2, Data + 1), NOP}
        << Regs{{2, 0}} << 3 << Regs{{2, 0x55800100}} << -1 << Base + 12 << none;
    // Stores.
    QTest::newRow("sb sh sw") << P{I(40, 0, 1, Data + 8), I(41, 0, 1, Data + 10), I(43, 0, 1, Data + 12)}
        << Regs{{1, 0x11223344}} << 3 << Regs{} << -1 << Base + 12
        << QVector<uint32_t>{0x80010000, 0x66778855, 0x33440044, 0x11223344};
    // The bytes DD CC BB AA go to 0x806 through 0x809, so each instruction changes half of one
    // word and must leave the other half alone.
    QTest::newRow("swl swr unaligned word") << P{I(42, 0, 1, Data + 9), I(46, 0, 1, Data + 6)}
        << Regs{{1, 0xAABBCCDD}} << 2 << Regs{} << -1 << Base + 8
        << QVector<uint32_t>{0x80010000, 0xCCDD8855, 0x0000AABB};
    // Exceptions.
    QTest::newRow("unaligned lw is an address error") << P{I(35, 0, 2, Data + 2)} << Regs{{2, 9}} << 1 << Regs{{2, 9}} << 4 << Vector << none;
    QTest::newRow("unaligned sw is an address error") << P{I(43, 0, 2, Data + 1)} << Regs{} << 1 << Regs{} << 5 << Vector << none;
    QTest::newRow("load from nothing is a bus error") << P{I(35, 0, 2, 0x7000)} << Regs{} << 1 << Regs{} << 7 << Vector << none;
    QTest::newRow("reserved instruction") << P{0xFC000000u} << Regs{} << 1 << Regs{} << 10 << Vector << none;
    QTest::newRow("reserved special function") << P{R(1, 0, 0, 0)} << Regs{} << 1 << Regs{} << 10 << Vector << none;
    QTest::newRow("coprocessor 1 is unusable") << P{0x44000000u} << Regs{} << 1 << Regs{} << 11 << Vector << none;
    QTest::newRow("syscall") << P{R(12, 0, 0, 0)} << Regs{} << 1 << Regs{} << 8 << Vector << none;
    QTest::newRow("break") << P{R(13, 0, 0, 0)} << Regs{} << 1 << Regs{} << 9 << Vector << none;
    // instructions() searches the row name for "delay slot" to decide whether Cause must flag a
    // slot, so renaming this row changes what is checked.
    QTest::newRow("fault in a delay slot") << P{I(4, 0, 0, 4), R(13, 0, 0, 0)} << Regs{} << 2 << Regs{} << 9 << Vector << none;
}

void TestSimCore::instructions()
{
    QFETCH(QVector<uint32_t>, program);
    QFETCH(Regs, before);
    QFETCH(int, steps);
    QFETCH(Regs, after);
    QFETCH(int, exception);
    QFETCH(uint32_t, pc);
    QFETCH(QVector<uint32_t>, memory);

    QByteArray ram(0x1000, '\0');
    // memcpy writes in the host's byte order, while the rows expect little-endian memory: the byte
    // at Data + 3 is the 0x80 of 0x80010000.
    auto put = [&](uint32_t address, uint32_t v) { memcpy(ram.data() + address, &v, 4); };
    for (int i = 0; i < program.size(); i++)
        put(Base + 4 * uint32_t(i), program[i]);
    // The load rows and the untouched bytes in the store rows depend on these two words; upward
    // from Data the bytes are 00 00 01 80 55 88 77 66.
    put(Data, 0x80010000);
    put(Data + 4, 0x66778855);
    Ram bus;
    SimCore core(&bus);
    // The core works on the array's own storage, which is how the stores become visible to the
    // memory check below; the array must not be resized while the core is in use.
    core.setRegion(0, 0, 0x1000, reinterpret_cast<uint8_t*>(ram.data()), true);
    core.reset(Base);
    core.exceptionVector = Vector;
    for (const auto& r : before)
        core.setGpr(r.first, r.second);
    for (int i = 0; i < steps; i++)
        core.step();
    // Registers that a row does not list are not compared.
    for (const auto& r : after)
        QCOMPARE(core.gpr(r.first), r.second);
    QCOMPARE(core.lastException, exception);
    QCOMPARE(core.pc(), pc);
    for (int i = 0; i < memory.size(); i++) {
        uint32_t v;
        memcpy(&v, ram.constData() + Data + 4 * i, 4);
        QCOMPARE(v, memory[i]);
    }
    if (exception >= 0) {
        // The exception code sits in bits 2 to 6 of Cause, and bit 31 marks a fault in a delay
        // slot.
        QCOMPARE((core.cause >> 2) & 31, uint32_t(exception));
        const bool slot = QByteArray(QTest::currentDataTag()).contains("delay slot");
        QCOMPARE(bool(core.cause >> 31), slot);
        // EPC points past the faulting instruction (past the branch in a slot).
        QCOMPARE(core.epc, Base + 4);
        // The two address error rows use 0x802 and 0x801, so nonzero low bits show that the
        // misaligned address was recorded.
        if (exception == 4 || exception == 5)
            QVERIFY(core.badVAddr & 3);
    }
}

// An interrupt is taken only with Status IE and its mask bit set, and never
// in a delay slot.
void TestSimCore::interruptWaitsForDelaySlotAndStatus()
{
    QByteArray ram(0x1000, '\0');
    // The branch at 0x104 is always taken, as $0 equals itself; its slot is 0x108 and its target
    // 0x108 + 16 = 0x118.
    const uint32_t program[] = {NOP, I(4, 0, 0, 4), NOP, NOP};
    memcpy(ram.data() + Base, program, sizeof program);
    Ram bus;
    SimCore core(&bus);
    core.setRegion(0, 0, 0x1000, reinterpret_cast<uint8_t*>(ram.data()), true);
    core.reset(Base);
    core.exceptionVector = Vector;
    core.irqLine = true;
    core.step(); // interrupts off: the nop and the branch run
    core.step();
    QCOMPARE(core.lastException, -1);
    // Enabling between the branch and its slot makes the slot the first place where the waiting
    // interrupt could wrongly be taken.
    core.status = 0x0401; // IE and the external line's mask bit
    core.step();          // the slot runs: no interrupt inside it
    QCOMPARE(core.lastException, -1);
    core.step();          // now the interrupt
    // Code 0 means interrupt, which is why "no exception" has to be -1.
    QCOMPARE(core.lastException, 0);
    QCOMPARE(core.pc(), Vector);
    // This comes to 0x11C, one word past the target 0x118, whose instruction has not run yet.
    QCOMPARE(core.epc, Base + 4 + 4 + 16 + 4); // resume = EPC - 4 = the branch target
    QCOMPARE(core.status & 0x3F, 0x04u);       // IE pushed to the previous slot
}

void TestSimCore::returnFromException()
{
    QByteArray ram(0x1000, '\0');
    const uint32_t program[] = {0x42000010u /* rfe */};
    memcpy(ram.data() + Base, program, sizeof program);
    Ram bus;
    SimCore core(&bus);
    core.setRegion(0, 0, 0x1000, reinterpret_cast<uint8_t*>(ram.data()), true);
    core.reset(Base);
    // The low six bits are three pairs, 0x2C = 10 11 00. rfe copies each older pair one place
    // down, giving 10 10 11 = 0x2B, and the mask bits 0xFF00 must survive.
    core.status = 0x0000FF2C; // old 10, previous 11, current 00
    core.step();
    QCOMPARE(core.status, 0x0000FF2Bu); // old kept, previous -> current
}

// The core needs no window system, so this main creates no GUI application.
QTEST_GUILESS_MAIN(TestSimCore)
#include "test_simcore.moc"
