// The MIPS32r2 objects: the two kernels run as real MIPS code under
// qemu-user (linked into small bare-metal programs) and are compared with
// host references written from the kernels' formulas; the installed objects
// are checked for architecture, byte order and self-containedness.
#include <QtTest>
#include <QFile>
#include <QProcess>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Deterministic generator (splitmix64), the same on every host.
class Rng
{
public:
    explicit Rng(uint64_t seed) : state(seed) {}
    uint32_t next()
    {
        // The state moves by a fixed step and the mixing works on a copy, so the sequence depends
        // on the seed and the number of calls alone. Adding or removing a call changes every later
        // case drawn from the same generator.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }
    // Both ends are included and hi must not be below lo. The remainder is taken unsigned, so it
    // is not negative before lo is added: range(-12, 12) adds 0 to 24 to -12.
    int range(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }

private:
    uint64_t state;
};

void put32(QByteArray &out, int32_t v)
{
    // Low byte first on any host, as rt_get32 reads it: -14 goes out as F2 FF FF FF. The shift is
    // done unsigned so that no sign bits are involved.
    for (int i = 0; i < 4; i++)
        out.append(char(uint32_t(v) >> (8 * i)));
}

void put16(QByteArray &out, int16_t v)
{
    out.append(char(uint16_t(v)));
    out.append(char(uint16_t(v) >> 8));
}

// Every test program's output area: 4 guard bytes, the block (at an offset
// of 0 to 3 bytes) and guard bytes after it.
constexpr int OutSize = 28;

// Runs a test program under qemu-user; the program answers OutSize bytes
// per record.
QByteArray runMips(const char *qemu, const char *program, const QByteArray &input, int records)
{
    // Returns the program's whole output, or an empty array after any failure, with the cause as a
    // warning. Callers take empty as failure, so a run needs at least one record.
    QProcess p;
    p.start(QString::fromLocal8Bit(qemu), {QStringLiteral("-cpu"), QStringLiteral("24Kf"),
                                           QString::fromLocal8Bit(program)});
    if (!p.waitForStarted(10000)) {
        qWarning("cannot start %s: %s", qemu, qPrintable(p.errorString()));
        return {};
    }
    p.write(input);
    // The programs read standard input to its end before they handle the first record; without
    // this close they would wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        qWarning("%s did not finish", program);
        return {};
    }
    const QByteArray out = p.readAllStandardOutput();
    // The exact size matters beyond this check: compareAreas steps through the output in strides
    // of OutSize and does no bounds check of its own.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || out.size() != records * OutSize) {
        qWarning("%s: exit code %d, %d bytes for %d records%s", program, p.exitCode(),
                 int(out.size()), records, p.readAllStandardError().constData());
        return {};
    }
    return out;
}

QString hexBlock(const uint8_t *p, int n)
{
    QString s;
    // A bar follows each group of four bytes except the last. In an output area the first group is
    // the leading guard, and with dstOffset 0 the next four groups are the rows of the block.
    for (int i = 0; i < n; i++)
        s += QString::asprintf("%02x%s", p[i], (i % 4 == 3 && i + 1 < n) ? " | " : " ");
    return s.trimmed();
}

// Compares the program's output areas with the expected ones; returns an
// empty string or a description of the first few mismatches.
template <typename Case, typename Describe>
QString compareAreas(const QByteArray &got, const std::vector<Case> &cases,
                     const std::vector<std::vector<uint8_t>> &expected, Describe describe)
{
    // The three inputs run in parallel: area i of got, cases[i] and expected[i]. Whole areas are
    // compared, guard bytes included, so a write before or after the block counts as a mismatch
    // just like a wrong sample.
    QString report;
    int bad = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const auto *g = reinterpret_cast<const uint8_t *>(got.constData()) + i * OutSize;
        if (std::memcmp(g, expected[i].data(), OutSize) == 0)
            continue;
        // Every mismatch is counted but only the first three are spelled out, which keeps the
        // report readable when thousands of blocks differ.
        if (++bad <= 3)
            report += QStringLiteral("\n#%1 %2\n  got      %3\n  expected %4")
                          .arg(i)
                          .arg(describe(cases[i]))
                          .arg(hexBlock(g, OutSize), hexBlock(expected[i].data(), OutSize));
    }
    if (bad)
        report.prepend(QStringLiteral("%1 of %2 blocks differ:").arg(bad).arg(cases.size()));
    return report;
}

// Takes 64 bits so that the exact sums of the inverse transform are compared before they are
// narrowed; the conversion to int is reached only for 0 to 255.
int clip1(int64_t x)
{
    return x < 0 ? 0 : (x > 255 ? 255 : int(x));
}

// ---------------------------------------------------------------------------
// Quarter-sample interpolation: reference from the formulas.

// A source window: rows -2..6 and columns -2..6 around the block's top-left
// integer sample, inside an area of 9 rows of |stride| bytes.
struct Picture
{
    std::vector<uint8_t> area;
    // Bytes from one row to the next; negative when the rows lie bottom-up in the area. The
    // magnitude is at least 9, the width of the window.
    int stride = 9;
    // Index of sample (0, 0) in the area. It goes to the test program as srcIndex, and at() and
    // ref() are valid only for rows and columns -2 to 6 around it.
    int origin = 0;
    int at(int r, int c) const { return area[size_t(origin + r * stride + c)]; }
    uint8_t &ref(int r, int c) { return area[size_t(origin + r * stride + c)]; }
};

struct QpelCase
{
    // May lie outside 0 to 3 on purpose: such a case expects an untouched output area.
    int dx = 0, dy = 0;
    Picture pic;
    int srcAlign = 0, dstOffset = 0;
    // Prefills the output area, so it is also the expected value of each byte the kernel must
    // leave alone.
    uint8_t fill = 0;
};
using QpelCases = std::vector<QpelCase>;

// Indexed by the fraction dx or dy. Row 0 is the plain half-sample filter with sum 32. The others
// sum to 64: row 2 is row 0 doubled, rows 1 and 3 are row 0 plus 32 times the left or right (upper
// or lower) full sample. Hence the shift of 5 after row 0 and of 6 after the others.
const int Coef[4][6] = {
    {1, -5, 20, 20, -5, 1},
    {1, -5, 52, 20, -5, 1},
    {2, -10, 40, 40, -10, 2},
    {1, -5, 20, 52, -5, 1},
};

int sixTaps(int row, const int p[6])
{
    int s = 0;
    for (int k = 0; k < 6; k++)
        s += Coef[row][k] * p[k];
    return s;
}

// T_row over S(r, c-2..c+3) and over S(r-2..r+3, c).
int rowTaps(const Picture &pic, int row, int r, int c)
{
    // The block's own columns end at 3, so the farthest column read is 6. columnTaps is likewise
    // called with rows up to 3 and reaches row 6, which is why the window ends there.
    const int p[6] = {pic.at(r, c - 2), pic.at(r, c - 1), pic.at(r, c), pic.at(r, c + 1), pic.at(r, c + 2), pic.at(r, c + 3)};
    return sixTaps(row, p);
}

int columnTaps(const Picture &pic, int row, int r, int c)
{
    const int p[6] = {pic.at(r - 2, c), pic.at(r - 1, c), pic.at(r, c), pic.at(r + 1, c), pic.at(r + 2, c), pic.at(r + 3, c)};
    return sixTaps(row, p);
}

int centre(const Picture &pic, int y, int x)
{
    // Filters six rows horizontally, then those six sums vertically, and rounds once at the end.
    // The sums stay unrounded and unclipped in between. The gain is 32 * 32 = 1024, hence the
    // shift of 10: a flat 100 gives h = 3200 each, then (102400 + 512) >> 10 = 100. The result is
    // not clipped here; the callers do that.
    int h[6];
    for (int k = 0; k < 6; k++)
        h[k] = rowTaps(pic, 0, y - 2 + k, x); // H(y-2+k, x)
    return (sixTaps(0, h) + 512) >> 10;
}

int halfOf(int sum)
{
    // Undoes the gain of 32 with rounding. The shift rounds down for negative sums too: -40 gives
    // -24 >> 5 = -1, which clips to 0.
    return clip1((sum + 16) >> 5);
}

// False when (dx, dy) names no position (nothing is written).
bool qpelReference(const Picture &pic, int dx, int dy, uint8_t out[16])
{
    // The block is left unset in this case, so a caller must look at the result before using it.
    if (dx < 0 || dx > 3 || dy < 0 || dy > 3)
        return false;
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            int v;
            // With one fraction zero, a single 64-gain sum is rounded once. Odd fractions add 16 +
            // 32 = 48, which folds the half sample's rounding and the averaging into one step.
            // With both odd, two clipped half samples are averaged; dx / 2 and dy / 2 choose the
            // nearer column and row, so 3 takes the next one and 1 the current one. Both 2 is the
            // centre sample; one 2 and one odd averages the centre with the half sample on the odd
            // side.
            if (dx == 0 && dy == 0)
                v = pic.at(y, x);
            else if (dx == 0)
                v = clip1((columnTaps(pic, dy, y, x) + 16 * (dy & 1) + 32) >> 6);
            else if (dy == 0)
                v = clip1((rowTaps(pic, dx, y, x) + 16 * (dx & 1) + 32) >> 6);
            else if ((dx & 1) && (dy & 1))
                v = (halfOf(columnTaps(pic, 0, y, x + dx / 2)) + halfOf(rowTaps(pic, 0, y + dy / 2, x)) + 1) >> 1;
            else if (dx == 2 && dy == 2)
                v = clip1(centre(pic, y, x));
            else if (dx == 2)
                v = (clip1(centre(pic, y, x)) + halfOf(rowTaps(pic, 0, y + dy / 2, x)) + 1) >> 1;
            else
                v = (clip1(centre(pic, y, x)) + halfOf(columnTaps(pic, 0, y, x + dx / 2)) + 1) >> 1;
            out[4 * y + x] = uint8_t(v);
        }
    }
    return true;
}

// The standard's one-dimensional quarter samples: the full sample averaged
// with the clipped half sample. Other positions are as in the reference.
int standardQuarter(const Picture &pic, int dx, int dy, int y, int x)
{
    // Expects one fraction to be 1 or 3 and the other 0. dx / 2 picks the full sample to average
    // with: 1 takes the one at x, 3 the one at x + 1.
    if (dy == 0)
        return (pic.at(y, x + dx / 2) + halfOf(rowTaps(pic, 0, y, x)) + 1) >> 1;
    return (pic.at(y + dy / 2, x) + halfOf(columnTaps(pic, 0, y, x)) + 1) >> 1;
}

Picture makePicture(Rng &rng, int stride, int colExtra)
{
    Picture pic;
    // Needs a stride magnitude of at least 9 and colExtra from 0 to that magnitude less 9, or
    // column 6 would run into the next row.
    const int w = std::abs(stride);
    pic.stride = stride;
    pic.area.resize(size_t(9 * w));
    // A positive stride leaves two rows before the block. A negative one puts row -2 at the end of
    // the area, so six rows must come before row 0. With stride -17 and colExtra 0 the origin is 6
    // * 17 + 2 = 104; row -2 starts its column 0 at 138 and row 6 at 2, both inside the 153 bytes.
    pic.origin = (stride > 0 ? 2 * w : 6 * w) + 2 + colExtra;
    for (auto &b : pic.area)
        b = uint8_t(rng.next());
    return pic;
}

Picture randomPicture(Rng &rng)
{
    const int w = rng.range(9, 40);
    Picture pic = makePicture(rng, (rng.next() & 1) ? w : -w, rng.range(0, w - 9));
    // Two of the four draws fall to the default and keep the uniform bytes from makePicture.
    switch (rng.range(0, 3)) {
    case 0: // extremes: the clipping paths
        // Samples of only 0 and 255 can push an unclipped half sample from (-2550 + 16) >> 5 = -80
        // up to (10710 + 16) >> 5 = 335.
        for (auto &b : pic.area)
            b = (rng.next() & 1) ? 255 : 0;
        break;
    case 1: // smooth ramp with a little noise
    {
        // Only the window is rewritten. Steep slopes run into 0 or 255 and leave flat parts beside
        // the ramp.
        const int gx = rng.range(-12, 12), gy = rng.range(-12, 12), base = rng.range(0, 255);
        for (int r = -2; r <= 6; r++)
            for (int c = -2; c <= 6; c++)
                pic.ref(r, c) = uint8_t(clip1(base + gx * c + gy * r + rng.range(-3, 3)));
        break;
    }
    default: // uniform bytes
        break;
    }
    return pic;
}

QpelCase qpelCase(Rng &rng, Picture pic, int dx, int dy)
{
    QpelCase c;
    c.dx = dx;
    c.dy = dy;
    c.pic = std::move(pic);
    // Both offsets shift the data by single bytes, so the kernel meets source and destination
    // addresses of differing alignment.
    c.srcAlign = rng.range(0, 3);
    c.dstOffset = rng.range(0, 3);
    c.fill = uint8_t(rng.next());
    return c;
}

QString describeQpel(const QpelCase &c)
{
    return QStringLiteral("dx %1 dy %2 stride %3 srcAlign %4 dstOffset %5")
        .arg(c.dx).arg(c.dy).arg(c.pic.stride).arg(c.srcAlign).arg(c.dstOffset);
}

// Runs the cases through the kernel; returns the output areas or empty.
QByteArray runQpel(const QpelCases &cases)
{
    QByteArray in;
    for (const QpelCase &c : cases) {
        // The order must match the eight words that harness_qpel.c reads, with origin as its
        // srcIndex. Its area limit is 1024 bytes; the widest random picture needs 9 * 40 = 360.
        // The whole input must also stay below the 4 MiB buffer of rt_input.
        for (int32_t v : {c.dx, c.dy, c.pic.stride, c.pic.origin, int32_t(c.pic.area.size()),
                          c.srcAlign, c.dstOffset, int32_t(c.fill)})
            put32(in, v);
        in.append(reinterpret_cast<const char *>(c.pic.area.data()), int(c.pic.area.size()));
    }
    return runMips(QEMU_MIPSEL, HARNESS_QPEL, in, int(cases.size()));
}

std::vector<uint8_t> expectedArea(int dstOffset, uint8_t fill, const uint8_t *block)
{
    // The block may start at byte 4 to 7 and takes 16 bytes, so at least 28 - 23 = 5 guard bytes
    // remain after it. A null block means that the kernel writes nothing and the area is all fill.
    std::vector<uint8_t> area(OutSize, fill);
    if (block)
        std::memcpy(area.data() + 4 + dstOffset, block, 16);
    return area;
}

QString checkQpel(const QpelCases &cases)
{
    // The kernel runs once over all cases, since starting the emulator for each would be slow; the
    // reference is then computed case by case. An empty string means that all areas agree.
    const QByteArray got = runQpel(cases);
    if (got.isEmpty())
        return QStringLiteral("the interpolation test program failed");
    std::vector<std::vector<uint8_t>> expected;
    for (const QpelCase &c : cases) {
        uint8_t block[16];
        const bool writes = qpelReference(c.pic, c.dx, c.dy, block);
        expected.push_back(expectedArea(c.dstOffset, c.fill, writes ? block : nullptr));
    }
    return compareAreas(got, cases, expected, describeQpel);
}

// ---------------------------------------------------------------------------
// Dequantisation and inverse transform: reference from the formulas.

struct IqtCase
{
    // Coefficients and their factors, multiplied element by element; index 4 * row + column.
    // Neither array has a default, so whoever builds a case must set all 16 entries.
    int16_t c[16];
    int16_t d[16];
    int dstOffset = 0;
    uint8_t fill = 0;
};
using IqtCases = std::vector<IqtCase>;

// Sum type and shift of one butterfly: exact (64-bit) or as 32-bit
// arithmetic would wrap.
struct Exact
{
    using T = int64_t;
    static T add(T a, T b) { return a + b; }
    static T sub(T a, T b) { return a - b; }
};
// Keeps the 64-bit type, so butterfly needs only one body, but cuts every sum to 32 bits: 2^30 +
// 2^30 comes out as -2^31.
struct Wrap32
{
    using T = int64_t;
    static T add(T a, T b) { return int32_t(uint32_t(a) + uint32_t(b)); }
    static T sub(T a, T b) { return int32_t(uint32_t(a) - uint32_t(b)); }
};

// One pass over four values: e0 and e1 come from the even inputs, e2 and e3 from the odd ones, and
// the outputs are mirrored sums and differences. The halvings round down, -7 >> 1 being -4, and
// this loss is what makes the result depend on whether rows or columns go first.
template <typename A>
void butterfly(const int64_t x[4], int64_t o[4])
{
    const int64_t e0 = A::add(x[0], x[2]), e1 = A::sub(x[0], x[2]);
    const int64_t e2 = A::sub(x[1] >> 1, x[3]), e3 = A::add(x[1], x[3] >> 1);
    o[0] = A::add(e0, e3);
    o[1] = A::add(e1, e2);
    o[2] = A::sub(e1, e2);
    o[3] = A::sub(e0, e3);
}

// columnsFirst false gives the standard's order (rows, then columns).
template <typename A>
void iqtReference(const IqtCase &in, uint8_t out[16], bool columnsFirst = true)
{
    int64_t w[16], f[16];
    // A product is at most 2^30 in magnitude and fits 32 bits; only the sums that follow can leave
    // that range.
    for (int i = 0; i < 16; i++)
        w[i] = int64_t(in.c[i]) * in.d[i];
    // Here i runs along the direction of the first pass and k across it. Swapping their roles
    // transposes every access below, so one body serves both orders and the output still lands in
    // its proper place.
    auto at = [&](int i, int k) { return columnsFirst ? 4 * i + k : 4 * k + i; };
    for (int k = 0; k < 4; k++) {
        const int64_t x[4] = {w[at(0, k)], w[at(1, k)], w[at(2, k)], w[at(3, k)]};
        int64_t o[4];
        butterfly<A>(x, o);
        for (int i = 0; i < 4; i++)
            f[at(i, k)] = o[i];
    }
    // The second pass runs across the first, over the intermediate values f, which have not been
    // rounded or clipped.
    for (int i = 0; i < 4; i++) {
        const int64_t y[4] = {f[at(i, 0)], f[at(i, 1)], f[at(i, 2)], f[at(i, 3)]};
        int64_t o[4];
        butterfly<A>(y, o);
        // 8224 is 128 * 64 + 32: it rounds the shift by 6 and lifts the result by 128. A zero
        // block gives 8224 >> 6 = 128; a single product of 64 at index 0 reaches every sample, and
        // (64 + 8224) >> 6 = 129.
        for (int k = 0; k < 4; k++)
            out[at(i, k)] = uint8_t(clip1(A::add(o[k], 8224) >> 6));
    }
}

QString describeIqt(const IqtCase &c)
{
    QString s = QStringLiteral("dstOffset %1 c/d:").arg(c.dstOffset);
    for (int i = 0; i < 16; i++)
        s += QStringLiteral(" %1/%2").arg(c.c[i]).arg(c.d[i]);
    return s;
}

QString checkIqt(const IqtCases &cases)
{
    QByteArray in;
    // Each record is 32 + 32 + 4 + 4 = 72 bytes, the RECORD_SIZE of harness_iqt.c, which rejects
    // input that is not a multiple of it.
    for (const IqtCase &c : cases) {
        for (int16_t v : c.c)
            put16(in, v);
        for (int16_t v : c.d)
            put16(in, v);
        put32(in, c.dstOffset);
        put32(in, c.fill);
    }
    // This kernel is built big-endian, unlike the interpolation, and needs the other emulator. The
    // record bytes keep the same order, since the test program assembles its numbers from single
    // bytes.
    const QByteArray got = runMips(QEMU_MIPS, HARNESS_IQT, in, int(cases.size()));
    if (got.isEmpty())
        return QStringLiteral("the dequantisation test program failed");
    std::vector<std::vector<uint8_t>> expected;
    for (const IqtCase &c : cases) {
        uint8_t block[16];
        iqtReference<Exact>(c, block);
        expected.push_back(expectedArea(c.dstOffset, c.fill, block));
    }
    return compareAreas(got, cases, expected, describeIqt);
}

IqtCase iqtCase(Rng &rng)
{
    // Sets only the offset and the fill; the caller still has to set c and d.
    IqtCase c;
    c.dstOffset = rng.range(0, 3);
    c.fill = uint8_t(rng.next());
    return c;
}

// Eight entries, drawn with range(0, 7); a change in their number must be carried over to those
// calls.
const int16_t Extremes[] = {-32768, -32767, -16384, -1, 0, 1, 16383, 32767};

// ---------------------------------------------------------------------------
// ELF checks of the installed objects.

struct Elf
{
    QByteArray data;
    // Must be set before u16 or u32 is used on a multi-byte field.
    bool big = false;
    uint32_t u32(qint64 at) const
    {
        // A read beyond the data gives 0 instead of touching foreign memory, so a cut-off file
        // shows up in the comparisons of the test.
        if (at < 0 || at + 4 > data.size())
            return 0;
        const auto *p = reinterpret_cast<const uint8_t *>(data.constData()) + at;
        return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                   : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
    uint16_t u16(qint64 at) const
    {
        if (at < 0 || at + 2 > data.size())
            return 0;
        const auto *p = reinterpret_cast<const uint8_t *>(data.constData()) + at;
        return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    QByteArray cstring(qint64 at) const
    {
        if (at < 0 || at >= data.size())
            return {};
        // Copies up to the first zero byte. QByteArray keeps a zero after its data, so a name at
        // the very end of the file stops as well.
        return QByteArray(data.constData() + at);
    }
};

} // namespace

// Lets the test table carry whole case lists as column values for QFETCH.
Q_DECLARE_METATYPE(QpelCases)
Q_DECLARE_METATYPE(IqtCases)

class TestMips32r2 : public QObject
{
    Q_OBJECT

private slots:
    void qpelEveryPositionRandomBlocks();
    void qpelEdgeCases_data();
    void qpelEdgeCases();
    void qpelQuarterRoundsUnclippedSum();
    void qpelReferenceAgreesWithStandardWithoutClipping();

    void iqtRandomBlocks();
    void iqtEdgeCases_data();
    void iqtEdgeCases();

    void installedObjects_data();
    void installedObjects();
};

void TestMips32r2::qpelEveryPositionRandomBlocks()
{
    Rng rng(0x51E7);
    QpelCases cases;
    // 250 rounds over 16 positions make 4000 records, each with a picture, alignment and fill of
    // its own.
    for (int n = 0; n < 250; n++)
        for (int dx = 0; dx < 4; dx++)
            for (int dy = 0; dy < 4; dy++)
                cases.push_back(qpelCase(rng, randomPicture(rng), dx, dy));
    const QString report = checkQpel(cases);
    QVERIFY2(report.isEmpty(), qPrintable(report));
    qInfo("interpolation: %d random blocks over 16 positions match the reference", int(cases.size()));
}

void TestMips32r2::qpelEdgeCases_data()
{
    QTest::addColumn<QpelCases>("cases");
    QTest::addColumn<int>("flatValue"); // every written sample, or -1
    Rng rng(0xED6E);

    // The 16 cases share one picture but draw their own offsets and fill.
    auto allPositions = [&](const Picture &pic) {
        QpelCases cases;
        for (int dx = 0; dx < 4; dx++)
            for (int dy = 0; dy < 4; dy++)
                cases.push_back(qpelCase(rng, pic, dx, dy));
        return cases;
    };
    // The filters weigh a flat picture evenly, so every position must return its value: for 100
    // and dx = 1 the sum is 6400, and (6400 + 48) >> 6 = 100.
    auto flat = [&](int value, int stride) {
        Picture pic = makePicture(rng, stride, 0);
        std::fill(pic.area.begin(), pic.area.end(), uint8_t(value));
        return pic;
    };
    QTest::newRow("flat 100") << allPositions(flat(100, 13)) << 100;
    QTest::newRow("flat 0") << allPositions(flat(0, 9)) << 0;
    QTest::newRow("flat 255, negative stride") << allPositions(flat(255, -17)) << 255;

    // Patterns that drive the sums far past both ends of the sample range.
    auto pattern = [&](int kind, int stride) {
        Picture pic = makePicture(rng, stride, 0);
        for (int r = -2; r <= 6; r++)
            for (int c = -2; c <= 6; c++) {
                bool on = false;
                switch (kind) {
                case 0: on = (c & 1); break;
                case 1: on = (r & 1); break;
                case 2: on = ((r + c) & 1); break;
                // Under a tap of -5 the spike gives (-1275 + 16) >> 5 = -40, clipped to 0. The
                // hole below mirrors it: 37 * 255 = 9435 gives 295, clipped to 255.
                case 3: on = (r == 1 && c == 1); break;
                default: on = !(r == 1 && c == 1); break;
                }
                pic.ref(r, c) = on ? 255 : 0;
            }
        return pic;
    };
    QTest::newRow("clipping: alternate columns") << allPositions(pattern(0, 11)) << -1;
    QTest::newRow("clipping: alternate rows") << allPositions(pattern(1, 9)) << -1;
    QTest::newRow("clipping: checkerboard") << allPositions(pattern(2, -9)) << -1;
    QTest::newRow("clipping: single spike") << allPositions(pattern(3, 10)) << -1;
    QTest::newRow("clipping: single hole") << allPositions(pattern(4, -12)) << -1;

    QpelCases copies;
    for (int srcAlign = 0; srcAlign < 4; srcAlign++)
        for (int dstOffset = 0; dstOffset < 4; dstOffset++) {
            // The stride grows with the extra column, so the window always ends exactly at the end
            // of its row.
            QpelCase c = qpelCase(rng, makePicture(rng, 9 + srcAlign, srcAlign), 0, 0);
            c.srcAlign = srcAlign;
            c.dstOffset = dstOffset;
            copies.push_back(c);
        }
    QTest::newRow("copy, every alignment") << copies << -1;

    QpelCases unaligned;
    for (int dx = 0; dx < 4; dx++)
        for (int dy = 0; dy < 4; dy++)
            for (int a = 0; a < 4; a++) {
                QpelCase c = qpelCase(rng, randomPicture(rng), dx, dy);
                c.srcAlign = a;
                // Source and destination offsets run against each other, so a position is tried
                // with four different pairs in place of the random ones from qpelCase.
                c.dstOffset = 3 - a;
                unaligned.push_back(c);
            }
    QTest::newRow("every position, every alignment") << unaligned << -1;

    // Fractions outside 0..3 write nothing, also those whose index
    // dx * 16 + dy would fall on another position.
    QpelCases nothing;
    // For example 2 * 16 - 14 = 18 is also the index of (1, 2), and INT32_MIN * 16 + 3 wraps to 3
    // in 32 bits, the index of (0, 3). A range check on the index alone would let these through.
    const int bad[][2] = {{0, 4}, {4, 0}, {3, 4}, {0, 16}, {1, 16}, {2, -14}, {0, -1}, {-1, 0},
                          {-1, 20}, {100, 100}, {INT32_MAX, 0}, {INT32_MIN, 3}, {0, INT32_MIN}};
    for (const auto &p : bad)
        nothing.push_back(qpelCase(rng, randomPicture(rng), p[0], p[1]));
    QTest::newRow("positions that write nothing") << nothing << -1;
}

void TestMips32r2::qpelEdgeCases()
{
    QFETCH(QpelCases, cases);
    QFETCH(int, flatValue);
    // The reference is checked against known values before the kernel is compared with it, so an
    // error common to both would still show here.
    if (flatValue >= 0) {
        for (const QpelCase &c : cases) {
            uint8_t block[16];
            QVERIFY(qpelReference(c.pic, c.dx, c.dy, block));
            for (uint8_t v : block)
                QCOMPARE(int(v), flatValue);
        }
    }
    for (const QpelCase &c : cases) {
        uint8_t block[16];
        if (c.dx == 0 && c.dy == 0) { // the copy is the source block itself
            QVERIFY(qpelReference(c.pic, 0, 0, block));
            for (int i = 0; i < 16; i++)
                QCOMPARE(int(block[i]), c.pic.at(i / 4, i % 4));
        }
    }
    const QString report = checkQpel(cases);
    QVERIFY2(report.isEmpty(), qPrintable(report));
}

// One row G = 150 between E..J = 255, 0, 150, 255, 0, 255: the half sample
// b = (8610 + 16) >> 5 = 269 clips to 255, and the standard's quarter sample
// (G + b + 1) >> 1 gives 203; the kernel rounds the unclipped sum once:
// (8610 + 32 * 150 + 48) >> 6 = 210.
void TestMips32r2::qpelQuarterRoundsUnclippedSum()
{
    Rng rng(7);
    Picture pic = makePicture(rng, 9, 0);
    std::fill(pic.area.begin(), pic.area.end(), uint8_t(0));
    const uint8_t row[] = {255, 0, 150, 255, 0, 255};
    // Puts the six values at columns -2 to 3, the exact reach of the filter for x = 0, so the 150
    // becomes sample (0, 0).
    for (int c = 0; c < 6; c++)
        pic.ref(0, c - 2) = row[c];
    QpelCase c = qpelCase(rng, pic, 1, 0);
    uint8_t block[16];
    QVERIFY(qpelReference(pic, 1, 0, block));
    QCOMPARE(int(block[0]), 210);
    QCOMPARE(standardQuarter(pic, 1, 0, 0, 0), 203);
    const QByteArray got = runQpel({c});
    // A failed run returns an empty array; this check has to come before the byte is read.
    QCOMPARE(got.size(), OutSize);
    // Compares the kernel with the worked number itself, independently of the reference; the call
    // after it covers the other samples and the guard bytes.
    QCOMPARE(int(uint8_t(got.at(4 + c.dstOffset))), 210);
    QVERIFY2(checkQpel({c}).isEmpty(), "kernel differs from the reference");
}

// The one-dimensional quarter samples equal the standard's wherever the half
// sample is not clipped, and differ somewhere where it is.
void TestMips32r2::qpelReferenceAgreesWithStandardWithoutClipping()
{
    Rng rng(0x5A5A);
    int clippedDiffer = 0;
    for (int n = 0; n < 400; n++) {
        const Picture pic = randomPicture(rng);
        // These are the four positions with one odd fraction and the other zero. Without clipping,
        // nested rounding shifts merge: (((s + 16) >> 5) + G + 1) >> 1 equals (s + 32 * G + 48) >>
        // 6, so both formulas must agree exactly.
        for (const auto &p : {std::pair<int, int>{1, 0}, {3, 0}, {0, 1}, {0, 3}}) {
            uint8_t block[16];
            QVERIFY(qpelReference(pic, p.first, p.second, block));
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    const int sum = p.second == 0 ? rowTaps(pic, 0, y, x) : columnTaps(pic, 0, y, x);
                    // Detects clipping by comparing the rounded sum with its clipped form; they
                    // differ only outside 0 to 255.
                    const bool clipped = ((sum + 16) >> 5) != halfOf(sum);
                    const int standard = standardQuarter(pic, p.first, p.second, y, x);
                    if (!clipped)
                        QCOMPARE(int(block[4 * y + x]), standard);
                    else if (block[4 * y + x] != standard)
                        clippedDiffer++;
                }
        }
    }
    // Without a single such sample the pictures would not tell the two formulas apart, and the
    // agreement above would prove little.
    QVERIFY(clippedDiffer > 0);
}

void TestMips32r2::iqtRandomBlocks()
{
    Rng rng(0x1D37);
    IqtCases cases;
    for (int n = 0; n < 4000; n++) {
        IqtCase c = iqtCase(rng);
        const int kind = n % 4;
        for (int i = 0; i < 16; i++) {
            if (kind == 0) { // decoder-like: sparse small levels, moderate factors
                // Two draws in three give a zero coefficient. The factors below run from 10 to 25
                // * 4 = 100.
                c.c[i] = int16_t(rng.range(0, 2) ? 0 : rng.range(-40, 40));
                c.d[i] = int16_t(rng.range(10, 25) << rng.range(0, 2));
            } else if (kind == 3) { // dense, mostly inside the sample range: rounding
                c.c[i] = int16_t(rng.range(-60, 60));
                c.d[i] = int16_t(rng.range(1, 8));
            } else if (kind == 1) { // the whole 16-bit range
                c.c[i] = int16_t(rng.next());
                c.d[i] = int16_t(rng.next());
            } else { // extremes
                c.c[i] = Extremes[rng.range(0, 7)];
                c.d[i] = Extremes[rng.range(0, 7)];
            }
        }
        cases.push_back(c);
    }
    const QString report = checkIqt(cases);
    QVERIFY2(report.isEmpty(), qPrintable(report));

    // The blocks tell the transform order and the sum width apart.
    int orderMatters = 0, wraps = 0;
    // Recomputes each block with the passes swapped and with 32-bit sums, and counts the blocks
    // whose samples change.
    for (const IqtCase &c : cases) {
        uint8_t exact[16], rowsFirst[16], wrapped[16];
        iqtReference<Exact>(c, exact);
        iqtReference<Exact>(c, rowsFirst, false);
        iqtReference<Wrap32>(c, wrapped);
        orderMatters += std::memcmp(exact, rowsFirst, 16) != 0;
        wraps += std::memcmp(exact, wrapped, 16) != 0;
    }
    // Both counts must be above zero, or a kernel with the wrong pass order or with sums that are
    // too narrow could pass the comparison above.
    QVERIFY(orderMatters > 0);
    QVERIFY(wraps > 0);
    qInfo("dequantisation: %d random blocks match the reference (%d would differ in the other "
          "transform order, %d with 32-bit sums)", int(cases.size()), orderMatters, wraps);
}

void TestMips32r2::iqtEdgeCases_data()
{
    QTest::addColumn<IqtCases>("cases");
    QTest::addColumn<int>("flatValue"); // every sample, or -1
    QTest::addColumn<bool>("wraps32");  // 32-bit sums would get it wrong
    Rng rng(0xC0EF);

    // Builds one block at all four destination offsets. Every entry first gets fillC and fillD,
    // then the listed indices are overwritten, so the pairs in set win.
    auto block = [&](std::initializer_list<std::pair<int, std::pair<int, int>>> set, int fillC = 0,
                     int fillD = 0) {
        IqtCases cases;
        for (int offset = 0; offset < 4; offset++) {
            IqtCase c = iqtCase(rng);
            c.dstOffset = offset;
            for (int i = 0; i < 16; i++) {
                c.c[i] = int16_t(fillC);
                c.d[i] = int16_t(fillD);
            }
            for (const auto &s : set) {
                c.c[s.first] = int16_t(s.second.first);
                c.d[s.first] = int16_t(s.second.second);
            }
            cases.push_back(c);
        }
        return cases;
    };
    QTest::newRow("all zero") << block({}) << 128 << false;
    QTest::newRow("zero coefficients, extreme factors") << block({}, 0, -32768) << 128 << false;
    QTest::newRow("dc 64 x 1") << block({{0, {64, 1}}}) << 129 << false;
    // A lone product does not overflow: at index 0 it passes through both passes unchanged, and
    // even the largest, 2^30, stays below 2^31 with 8224 added.
    QTest::newRow("dc -32768 x 32767") << block({{0, {-32768, 32767}}}) << 0 << false;
    QTest::newRow("dc 32767 x 32767") << block({{0, {32767, 32767}}}) << 255 << false;
    QTest::newRow("dc -32768 x -32768") << block({{0, {-32768, -32768}}}) << 255 << false;
    // Indices 5, 10 and 15 lie on the diagonal, so both passes meet the halved odd inputs, with
    // the negative value rounding down.
    QTest::newRow("ac only, rounding") << block({{5, {3, 1}}, {10, {-7, 1}}, {15, {1, 1}}}) << -1 << false;
    // x0 + x2 = 2^31 in the first column.
    QTest::newRow("overflow: column sum") << block({{0, {-32768, -32768}}, {8, {-32768, -32768}}})
                                          << -1 << true;
    QTest::newRow("overflow: every product 2^30") << block({}, -32768, -32768) << -1 << true;
    // Here the sum of two products, -2^31 + 2^16, still fits 32 bits; the overflow comes only when
    // the odd part is added to it.
    QTest::newRow("overflow: every product -(2^30 - 2^15)") << block({}, -32768, 32767) << -1 << true;

    IqtCases alternating;
    for (int n = 0; n < 64; n++) {
        IqtCase c = iqtCase(rng);
        for (int i = 0; i < 16; i++) {
            // The parity of row plus column plus n: a checkerboard that inverts with every n. Bit
            // 1 of n switches the factor's sign, so there are four patterns, repeated with other
            // offsets and fills.
            const bool plus = ((i ^ (i >> 2) ^ n) & 1);
            c.c[i] = plus ? 32767 : -32768;
            c.d[i] = int16_t((n & 2) ? -32768 : 32767);
        }
        alternating.push_back(c);
    }
    QTest::newRow("overflow: alternating extremes") << alternating << -1 << true;
}

void TestMips32r2::iqtEdgeCases()
{
    QFETCH(IqtCases, cases);
    QFETCH(int, flatValue);
    QFETCH(bool, wraps32);
    bool anyWraps = false;
    for (const IqtCase &c : cases) {
        uint8_t exact[16], wrapped[16];
        iqtReference<Exact>(c, exact);
        iqtReference<Wrap32>(c, wrapped);
        // Gathered over the whole table row: one block that 32-bit sums would spoil is enough, not
        // each of them.
        anyWraps |= std::memcmp(exact, wrapped, 16) != 0;
        if (flatValue >= 0)
            for (uint8_t v : exact)
                QCOMPARE(int(v), flatValue);
    }
    // Holds the row to its label, so an overflow row whose numbers no longer overflow fails even
    // if the kernel is right.
    QCOMPARE(anyWraps, wraps32);
    const QString report = checkIqt(cases);
    QVERIFY2(report.isEmpty(), qPrintable(report));
}

void TestMips32r2::installedObjects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bigEndian");
    // The complete list of global symbols: the test fails on an extra one as well as on a missing
    // one.
    QTest::addColumn<QStringList>("functions");
    QTest::newRow("pwmunit") << "pwmunit" << false
                             << QStringList{"RT_T0_Stop", "RT_T0_Clr", "RT_T0_Flag", "RT_T0_Set1u",
                                            "RT_T0_Set100u", "RT_T0_SetTimer", "RT_T0_PWM",
                                            "RT_T0_Ecnt", "RT_T0_PulseWidth", "RT_T0_ReadCnt"};
    QTest::newRow("qpelinterp") << "qpelinterp" << false << QStringList{"mips_qpelinterp"};
    QTest::newRow("dequant4x4") << "dequant4x4" << true << QStringList{"mips_h264_iqt"};
}

// Relocatable MIPS32r2 objects of the right byte order, no PIC, nothing
// undefined (no libgcc or libc helpers), the routines global.
void TestMips32r2::installedObjects()
{
    QFETCH(QString, name);
    QFETCH(bool, bigEndian);
    QFETCH(QStringList, functions);
    QFile f(QStringLiteral(MIPS32R2_LIB "/%1.o").arg(name));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    Elf elf;
    elf.data = f.readAll();
    // The ELF header of a 32-bit file takes 52 bytes; this must hold before single bytes of it are
    // indexed below.
    QVERIFY(elf.data.size() > 52);
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x7f escape.
    QVERIFY(elf.data.startsWith("\x7f" "ELF"));
    QCOMPARE(int(elf.data[4]), 1); // 32-bit
    // The class and byte-order marks are single bytes, readable before the order is known. Once
    // the mark agrees with the expected order, elf.big may be set and wider fields read.
    QCOMPARE(int(elf.data[5]), bigEndian ? 2 : 1);
    elf.big = bigEndian;
    QCOMPARE(int(elf.u16(16)), 1);  // relocatable
    QCOMPARE(int(elf.u16(18)), 8);  // MIPS
    const uint32_t flags = elf.u32(36);
    QCOMPARE(flags & 0xF0000000u, 0x70000000u); // MIPS32 release 2
    QCOMPARE(flags & 0x6u, 0u);                 // neither PIC nor CPIC

    const uint32_t shoff = elf.u32(32);
    const int shentsize = elf.u16(46), shnum = elf.u16(48);
    QStringList defined;
    int symtabs = 0;
    for (int s = 0; s < shnum; s++) {
        const qint64 sh = shoff + qint64(s) * shentsize;
        if (elf.u32(sh + 4) != 2) // SHT_SYMTAB
            continue;
        symtabs++;
        // The symbol table's link field at offset 24 is the section index of its string table;
        // offset 16 of that section's header is where the names start in the file.
        const qint64 strtab = elf.u32(shoff + qint64(elf.u32(sh + 24)) * shentsize + 16);
        const qint64 off = elf.u32(sh + 16), size = elf.u32(sh + 20), entsize = elf.u32(sh + 36);
        // A zero entry size would keep the loop below from advancing.
        QVERIFY(entsize >= 16);
        // Starts at the second entry, since the first of every ELF symbol table is reserved and
        // undefined.
        for (qint64 e = off + entsize; e < off + size; e += entsize) {
            const QByteArray symName = elf.cstring(strtab + elf.u32(e));
            // The upper four bits of the info byte hold the binding, where 1 is global; local
            // symbols are passed over.
            const int bind = elf.data[int(e + 12)] >> 4;
            const int shndx = elf.u16(e + 14);
            // Section index 0 marks a symbol that another object would have to supply. Nameless
            // entries are exempt.
            QVERIFY2(shndx != 0 || symName.isEmpty(), "undefined symbol " + symName);
            if (bind == 1)
                defined << QString::fromLatin1(symName);
        }
    }
    // An object stripped of its symbols would skip the loop above and with it the check for
    // undefined names.
    QCOMPARE(symtabs, 1);
    // The order of symbols in the table carries no meaning, so both lists are sorted before they
    // are compared.
    defined.sort();
    functions.sort();
    QCOMPARE(defined, functions);
}

// Runs on a core application without a display; the test needs only processes and files.
QTEST_GUILESS_MAIN(TestMips32r2)
#include "test_mips32r2.moc"
