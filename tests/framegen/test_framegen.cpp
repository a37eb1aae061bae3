// Frames of generated functions against the compiler's own debug
// information. For a fixed set of seeds, functions declare their locals and
// parameters in random orders and mixes (every scalar width, arrays,
// structures and unions with array members, pointers, declarations under
// #if, through macros, lengths written as casts, heads written twice), fill
// every byte of them with known values and halt on the simulated MCU. There
// every variable that the compiler's DWARF names must be in the Variables
// view at the compiler's address, part by part, and hold what the program
// stored, in decimal and in hexadecimal, as the RAM holds it under the
// compiler's type. A second table does the same for the 64-bit scalars of
// every kind (plain, const, volatile, uint64_t, a file's and a function's
// static, a member, parameters in registers and on the stack) and the narrow
// types holding negative values, through p as well. Per seed a further
// function of shapes once shown wrong (a structure returned after a
// directive line, lengths folded from operators, chars holding negative
// values, an inner block) is halted inside its block and after it, its
// values compared in decimal and hexadecimal with what the C computed and
// with the RAM read through the compiler's types.
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <random>

#include "../dbgdata/dwarfvariables.h"
#include "kteditor.h"
#include "prompts.h"
#include "../mcusim/simroad.h"
#include "tablewindow.h"

namespace {

const int Seeds[] = {11, 23, 37, 53, 71, 89, 97, 101};
const int FunctionsPerSeed = 3;

// A scalar type of the program.
struct Scalar
{
    const char* name;
    int size;
    bool isSigned;
};
const Scalar Scalars[] = {{"signed char", 1, true},     {"unsigned char", 1, false}, {"short", 2, true},
                          {"unsigned short", 2, false}, {"int", 4, true},            {"unsigned int", 4, false},
                          {"long", 4, true},            {"int8_t", 1, true},         {"uint16_t", 2, false},
                          {"long long", 8, true},       {"unsigned long long", 8, false}};

// One row the Variables view shows of a variable: the part's name after the
// variable's ("", ".x", "[2]", ".z[1]"), its offset, size and sign.
struct Part
{
    QString suffix;
    int offset;
    int size;
    bool isSigned;
};

// A structure or union of the program, its parts as the view opens them.
struct Record
{
    QString name;   // "struct gpoint"
    QString definition;
    int size;
    QVector<Part> parts;
};

QVector<Record> records()
{
    QVector<Record> r;
    r.append({"struct gpoint", "struct gpoint { int x; short y; unsigned char tag[3]; int z[4]; };", 28,
              {{".x", 0, 4, true}, {".y", 4, 2, true}, {".tag[0]", 6, 1, false}, {".tag[1]", 7, 1, false},
               {".tag[2]", 8, 1, false}, {".z[0]", 12, 4, true}, {".z[1]", 16, 4, true}, {".z[2]", 20, 4, true},
               {".z[3]", 24, 4, true}}});
    r.append({"struct gwide", "struct gwide { short h[3]; int w; unsigned short u[2]; };", 16,
              {{".h[0]", 0, 2, true}, {".h[1]", 2, 2, true}, {".h[2]", 4, 2, true}, {".w", 8, 4, true},
               {".u[0]", 12, 2, false}, {".u[1]", 14, 2, false}}});
    r.append({"struct gtail", "struct gtail { int a; int b; char name[5]; short s[2]; };", 20,
              {{".a", 0, 4, true}, {".b", 4, 4, true}, {".name[0]", 8, 1, false}, {".name[1]", 9, 1, false},
               {".name[2]", 10, 1, false}, {".name[3]", 11, 1, false}, {".name[4]", 12, 1, false},
               {".s[0]", 14, 2, true}, {".s[1]", 16, 2, true}}});
    r.append({"union gmix", "union gmix { int word; unsigned char b[4]; short h[2]; };", 4,
              {{".word", 0, 4, true}, {".b[0]", 0, 1, false}, {".b[1]", 1, 1, false}, {".b[2]", 2, 1, false},
               {".b[3]", 3, 1, false}, {".h[0]", 0, 2, true}, {".h[1]", 2, 2, true}}});
    return r;
}

// A variable of a generated function: its parts and the bytes the program
// leaves in it.
struct Variable
{
    QString name;
    int size = 0;
    QVector<Part> parts;
    QByteArray bytes;
};

struct Function
{
    QString name;
    QString text;
    QString haltText;   // the statement of the halt, unique in the program
    QString call;       // its call in main
    QVector<Variable> variables;
};

// Deterministic choices of one seed.
class Dice
{
public:
    explicit Dice(int seed) : engine(uint32_t(seed)) {}
    int below(int n) { return int(engine() % uint32_t(n)); }
    bool coin() { return below(2) == 0; }

private:
    std::mt19937 engine;
};

void store(QByteArray& bytes, int offset, int size, qint64 value)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char((quint64(value) >> (8 * i)) & 0xff);
}

qint64 load(const QByteArray& bytes, int offset, int size, bool isSigned)
{
    quint64 v = 0;
    for (int i = 0; i < size; ++i)
        v |= quint64(quint8(bytes.at(offset + i))) << (8 * i);
    if (isSigned && size < 8 && (v >> (8 * size - 1)) & 1)
        return qint64(v) - (qint64(1) << (8 * size));
    return qint64(v);
}

// A value that fits a part, not zero (a part left unread shows zero). A
// 64-bit one fills both words; an unsigned one sets its top bit now and then.
qint64 valueFor(Dice& dice, int size, bool isSigned)
{
    const qint64 span = size >= 4 ? 100000 : size == 2 ? 30000 : 120;
    const qint64 v = 1 + dice.below(int(span));
    if (size == 8) {
        const qint64 wide = v * 4294967311LL;
        return (isSigned ? dice.coin() : (v & 1) != 0) ? -wide : wide;
    }
    return isSigned && dice.coin() ? -v : v;
}

// A part's value as the view shows it: decimal with its type's sign, or its
// bits in hexadecimal.
QString decimalText(const QByteArray& bytes, int offset, int size, bool isSigned)
{
    const qint64 v = load(bytes, offset, size, isSigned);
    return isSigned ? QString::number(v) : QString::number(quint64(v));
}

QString hexText(const QByteArray& bytes, int offset, int size)
{
    return QString::number(quint64(load(bytes, offset, size, false)), 16);
}

// A variable of one part: a scalar or a pointer holding value.
Variable single(const QString& name, int size, bool isSigned, qint64 value)
{
    Variable v;
    v.name = name;
    v.size = size;
    v.parts = {{"", 0, size, isSigned}};
    v.bytes = QByteArray(size, 0);
    store(v.bytes, 0, size, value);
    return v;
}

const Scalar& anyScalar(Dice& dice)
{
    return Scalars[dice.below(int(sizeof Scalars / sizeof Scalars[0]))];
}

// The statements that fill one aggregate, kept together: in a random
// order, or its loops first (their stores are then the first to it).
QString ownOrder(Dice& dice, QStringList own)
{
    std::shuffle(own.begin(), own.end(), std::mt19937(uint32_t(dice.below(1 << 20))));
    if (dice.coin())
        std::stable_partition(own.begin(), own.end(), [](const QString& s) { return s.startsWith("for"); });
    return own.join("\n    ");
}

// One generated function of the seed: its text, what the view must show.
Function generate(Dice& dice, const QString& name, const QVector<Record>& types)
{
    Function f;
    f.name = name;
    QStringList declarations;   // each a block of lines
    QStringList fills;          // statements, each filling one part or loop
    QStringList heads;          // parameter texts
    QStringList arguments;
    QString defines;
    int loops = 0;
    const QString counter = name + "_i";

    // Parameters: scalars and a pointer, some through a macro.
    const int parameters = dice.below(4);
    for (int k = 0; k < parameters; ++k) {
        const QString parameter = QString("%1_p%2").arg(name).arg(k);
        if (dice.below(4) == 0) {
            const qint64 address = 0x10000000 + 4 * (1 + dice.below(1000));
            f.variables.append(single(parameter, 4, false, address));
            heads << "short *" + parameter;
            arguments << QString("(short *)0x%1").arg(address, 0, 16);
        } else {
            const Scalar& s = anyScalar(dice);
            const qint64 value = valueFor(dice, s.size, s.isSigned);
            f.variables.append(single(parameter, s.size, s.isSigned, value));
            heads << (dice.below(3) == 0 ? QString("PARAM(%1, %2)").arg(s.name, parameter)
                                         : QString(s.name) + " " + parameter);
            arguments << QString::number(value);
        }
    }

    // Locals.
    const int locals = 3 + dice.below(6);
    for (int k = 0; k < locals; ++k) {
        Variable v;
        v.name = QString("%1_v%2").arg(name).arg(k);
        QString declaration;
        const int kind = dice.below(7);
        if (kind <= 1) {
            const Scalar& s = anyScalar(dice);
            const qint64 value = valueFor(dice, s.size, s.isSigned);
            v = single(v.name, s.size, s.isSigned, value);
            declaration = dice.below(3) == 0 ? QString("LOCAL(%1, %2);").arg(s.name, v.name)
                                             : QString("%1 %2;").arg(s.name, v.name);
            // Its first value from a call through a pointer to a function, or a constant.
            fills << (dice.below(3) == 0 && s.size < 8 ? QString("%1 = (*framegen_pass)(%2);").arg(v.name).arg(value)
                                                       : QString("%1 = %2;").arg(v.name).arg(value));
        } else if (kind == 2) {
            const Scalar& s = anyScalar(dice);
            const int count = 2 + dice.below(7);
            v.size = s.size * count;
            v.bytes = QByteArray(v.size, 0);
            for (int i = 0; i < count; ++i)
                v.parts.append({QString("[%1]").arg(i), i * s.size, s.size, s.isSigned});
            // The length as a cast, a sum or a number.
            const QString length = QString("%1_N%2").arg(name).arg(k);
            const int form = dice.below(3);
            defines += form == 0   ? QString("#define %1 ((unsigned char)%2)\n").arg(length).arg(count)
                       : form == 1 ? QString("#define %1 (sizeof(short) * %2 + %3)\n").arg(length).arg(count / 2).arg(count % 2)
                                   : QString("#define %1 %2\n").arg(length).arg(count);
            declaration = QString("%1 %2[%3];").arg(s.name, v.name, length);
            const qint64 base = valueFor(dice, s.size, s.isSigned) / 2;
            const qint64 step = s.isSigned ? -1 - dice.below(3) : 1 + dice.below(3);
            for (int i = 0; i < count; ++i)
                store(v.bytes, i * s.size, s.size, base + step * i);
            fills << QString("for (%1 = 0; %1 < %2; %1++)\n        %3[%1] = %4 + %5 * %1;")
                         .arg(counter, length, v.name).arg(base).arg(step);
            ++loops;
        } else if (kind == 3) {
            const qint64 address = 0x10000000 + 2 * (1 + dice.below(1000));
            v = single(v.name, 4, false, address);
            declaration = QString("unsigned short *%1;").arg(v.name);
            fills << QString("%1 = (unsigned short *)0x%2;").arg(v.name).arg(address, 0, 16);
        } else if (kind == 6) {
            // An array of structures: a member over the elements in a loop,
            // member arrays of one element in loops, the rest one by one.
            const Record& r = types.at(dice.below(types.size() - 1));   // the structures
            const int count = 2 + dice.below(2);
            v.size = r.size * count;
            v.bytes = QByteArray(v.size, 0);
            declaration = QString("%1 %2[%3];").arg(r.name, v.name).arg(count);
            QStringList own;
            QStringList members;   // in order: the choices follow the seed alone
            for (const Part& p : r.parts)
                if (!members.contains(p.suffix.section('[', 0, 0)))
                    members << p.suffix.section('[', 0, 0);
            for (const QString& member : members) {
                QVector<Part> elements;   // the member's parts in one structure
                for (const Part& p : r.parts)
                    if (p.suffix.section('[', 0, 0) == member)
                        elements.append(p);
                const bool array = elements.first().suffix.contains('[');
                if (!array && dice.coin()) {
                    const Part& p = elements.first();
                    const qint64 base = valueFor(dice, p.size, p.isSigned) / 2;
                    for (int e = 0; e < count; ++e)
                        store(v.bytes, e * r.size + p.offset, p.size, base + e);
                    own << QString("for (%1 = 0; %1 < %2; %1++)\n        %3[%1]%4 = %5 + %1;")
                               .arg(counter).arg(count).arg(v.name, member).arg(base);
                    ++loops;
                    continue;
                }
                for (int e = 0; e < count; ++e) {
                    const Part& p = elements.first();
                    const qint64 base = valueFor(dice, p.size, p.isSigned) / 2;
                    for (int i = 0; i < elements.size(); ++i)
                        store(v.bytes, e * r.size + elements.at(i).offset, p.size, array ? base + i : base);
                    if (array) {
                        own << QString("for (%1 = 0; %1 < %2; %1++)\n        %3[%4]%5[%1] = %6 + %1;")
                                   .arg(counter).arg(elements.size()).arg(v.name).arg(e).arg(member).arg(base);
                        ++loops;
                    } else {
                        own << QString("%1[%2]%3 = %4;").arg(v.name).arg(e).arg(member).arg(base);
                    }
                }
            }
            for (int e = 0; e < count; ++e)
                for (const Part& p : r.parts)
                    v.parts.append({QString("[%1]%2").arg(e).arg(p.suffix), e * r.size + p.offset, p.size, p.isSigned});
            fills << ownOrder(dice, own);
        } else {
            const Record& r = types.at(dice.below(types.size()));
            v.size = r.size;
            v.parts = r.parts;
            v.bytes = QByteArray(r.size, 0);
            declaration = QString("%1 %2;").arg(r.name, v.name);
            if (r.name.startsWith("union")) {
                // Filled through its bytes; every member reads them.
                for (int i = 0; i < 4; ++i)
                    store(v.bytes, i, 1, 1 + dice.below(250));
                fills << QString("for (%1 = 0; %1 < 4; %1++)\n        %2.b[%1] = (unsigned char)(%3 >> (8 * %1));")
                             .arg(counter, v.name)
                             .arg(load(v.bytes, 0, 4, false));
                ++loops;
            } else {
                // Member arrays filled in loops, the rest one by one, in a random order.
                QStringList own;
                QSet<QString> looped;
                QSet<QString> decided;   // member arrays: filled in a loop or one by one
                for (const Part& p : r.parts) {
                    const QString member = p.suffix.section('[', 0, 0);
                    const bool first = p.suffix.contains('[') && !decided.contains(member);
                    decided.insert(member);
                    if (first && dice.coin()) {
                        looped.insert(member);
                        int count = 0;
                        for (const Part& q : r.parts)
                            count += q.suffix.startsWith(member + "[") ? 1 : 0;
                        const qint64 base = valueFor(dice, p.size, p.isSigned) / 2;
                        for (int i = 0; i < count; ++i)
                            store(v.bytes, p.offset + i * p.size, p.size, base + i);
                        own << QString("for (%1 = 0; %1 < %2; %1++)\n        %3%4[%1] = %5 + %1;")
                                   .arg(counter)
                                   .arg(count)
                                   .arg(v.name, member)
                                   .arg(base);
                        ++loops;
                    } else if (!looped.contains(member)) {
                        const qint64 value = valueFor(dice, p.size, p.isSigned);
                        store(v.bytes, p.offset, p.size, value);
                        own << QString("%1%2 = %3;").arg(v.name, p.suffix).arg(value);
                    }
                }
                fills << ownOrder(dice, own);
            }
        }
        // Some declarations under #if, the one compiled among others.
        if (dice.below(4) == 0) {
            declaration = dice.coin() ? QString("#if FRAMEGEN_ON\n    %1\n#else\n    long %2_off;\n#endif").arg(declaration, v.name)
                                      : QString("#ifndef FRAMEGEN_ON\n    char %2_off[3];\n#else\n    %1\n#endif")
                                            .arg(declaration, v.name);
        }
        declarations << declaration;
        f.variables.append(v);
    }
    std::shuffle(declarations.begin(), declarations.end(), std::mt19937(uint32_t(dice.below(1 << 20))));
    std::shuffle(fills.begin(), fills.end(), std::mt19937(uint32_t(dice.below(1 << 20))));
    if (loops > 0) {
        declarations.insert(dice.below(declarations.size() + 1), QString("int %1;").arg(counter));
        fills << QString("%1 = 99;").arg(counter);
        f.variables.append(single(counter, 4, true, 99));
    }

    // The head, sometimes written twice with the compiled one first or last.
    const QString head = QString("static int %1(%2)").arg(name, heads.isEmpty() ? "void" : heads.join(", "));
    const QString other = QString("static int %1(long %1_gone)").arg(name);
    QString headText = head;
    if (dice.below(3) == 0)
        headText = dice.coin() ? QString("#if FRAMEGEN_ON\n%1\n#else\n%2\n#endif").arg(head, other)
                               : QString("#ifndef FRAMEGEN_ON\n%1\n#else\n%2\n#endif").arg(other, head);
    f.haltText = QString("framegen_sink = %1;").arg(name.mid(1).toInt() + 1);
    QString text = defines + headText + "\n{\n";
    for (const QString& d : declarations)
        text += (d.startsWith('#') ? "" : "    ") + d + "\n";
    for (const QString& s : fills)
        text += "    " + s + "\n";
    text += "    " + f.haltText + "\n    return framegen_sink;\n}\n\n";
    f.text = text;
    f.call = QString("%1(%2);").arg(name, arguments.join(", "));
    return f;
}


// A function of the C shapes the view once showed wrong, one per seed: a
// structure returned after a directive line, lengths folded from the
// conditional, comparison and logical operators (some through a macro with
// arguments), plain, signed and unsigned char holding negative values, and
// an inner block that the program halts inside and after.
struct ShapeFunction
{
    QString name;
    QString text;
    QString call;
    QString insideHalt;    // a statement inside the inner block, unique in the program
    QString outsideHalt;   // one after the block
    QVector<Variable> variables;
    QStringList inner;     // the inner block's variables
};

ShapeFunction generateShape(Dice& dice, const QString& name, int unique)
{
    ShapeFunction f;
    f.name = name;
    const auto negative = [&dice](int below) { return -1 - dice.below(below); };
    // The head follows a directive line, of one of the kinds that once hid the returned structure.
    const QString directives[] = {QString("#define %1_SCALE 3").arg(name),
                                  QString("#pragma GCC diagnostic ignored \"-Wunused-variable\""),
                                  QString("#undef %1_NONE").arg(name),
                                  QString("#if 1\n#define %1_ON 1\n#endif").arg(name)};
    const QString directive = directives[dice.below(4)];

    // Parameters: an int and the three chars, negative.
    const qint64 a = valueFor(dice, 4, true);
    const qint64 c = negative(120), s = negative(120), u = 256 + negative(120);
    f.variables << single(name + "_a", 4, true, a) << single(name + "_c", 1, true, c)
                << single(name + "_s", 1, true, s) << single(name + "_u", 1, false, u);
    f.call = QString("%1(%2, %3, %4, %5);").arg(name).arg(a).arg(c).arg(s).arg(u - 256);

    // Three char arrays, each length written with an operator the compiler folds.
    QString defines;
    QString declarations;
    QString fills;
    const char* types[] = {"char", "signed char", "unsigned char"};
    const char* suffixes[] = {"plain", "sig", "uns"};
    for (int k = 0; k < 3; ++k) {
        const int n = 2 + dice.below(5);
        const int form = dice.below(6);
        const QString forms[] = {"(%1 > 3 ? %1 : 3)", "((%1 == %1) + %1 - 1)", "((1 && %1) + %1 - 1)",
                                 "(!0 + %1 - 1)", "((%1 < 2 || %1 >= 2) ? %1 : 1)", "(%1 != 0u ? %1 : 1u)"};
        const int count = form == 0 ? qMax(n, 3) : n;
        QString length = forms[form].arg(n);
        if (dice.coin()) {
            defines += QString("#define %1_LEN%2(k) %3\n").arg(name).arg(k).arg(QString(forms[form]).arg("(k)"));
            length = QString("%1_LEN%2(%3)").arg(name).arg(k).arg(n);
        }
        Variable v;
        v.name = QString("%1_%2").arg(name, suffixes[k]);
        v.size = count;
        v.bytes = QByteArray(count, 0);
        const int base = -20 - dice.below(70);
        const int step = 1 + dice.below(4);
        for (int i = 0; i < count; ++i) {
            v.parts.append({QString("[%1]").arg(i), i, 1, k < 2});
            store(v.bytes, i, 1, base - step * i);
        }
        f.variables << v;
        declarations += QString("    %1 %2[%3];\n").arg(types[k], v.name, length);
        fills += QString("    for (%1_i = 0; %1_i < %2; %1_i++)\n        %3[%1_i] = (%4)(%5 - %6 * %1_i);\n")
                     .arg(name).arg(count).arg(v.name, types[k]).arg(base).arg(step);
    }
    const qint64 one = negative(128);
    f.variables << single(name + "_one", 1, true, one);
    // Two signed parts of one size: the structure's members, the short array's elements.
    const auto pair = [](const QString& variable, const QString& first, const QString& second, int size, qint64 one,
                         qint64 two) {
        Variable v;
        v.name = variable;
        v.size = 2 * size;
        v.bytes = QByteArray(2 * size, 0);
        v.parts = {{first, 0, size, true}, {second, size, size, true}};
        store(v.bytes, 0, size, one);
        store(v.bytes, size, size, two);
        return v;
    };
    f.variables << pair(name + "_r", ".lo", ".hi", 4, a, c) << single(name + "_i", 4, true, 77);
    const qint64 inner = valueFor(dice, 4, true);
    const qint64 h0 = valueFor(dice, 2, true), h1 = valueFor(dice, 2, true);
    f.variables << single(name + "_inner", 4, true, inner) << pair(name + "_arr", "[0]", "[1]", 2, h0, h1);
    f.inner = QStringList{name + "_inner", name + "_arr"};

    f.insideHalt = QString("framegen_sink = %1;").arg(unique);
    f.outsideHalt = QString("framegen_sink = %1;").arg(unique + 1);
    f.text = defines + directive + "\n"
             + QString("static struct hpair %1(int %1_a, char %1_c, signed char %1_s, unsigned char %1_u)\n{\n").arg(name)
             + declarations
             + QString("    char %1_one = %2;\n    struct hpair %1_r;\n    int %1_i;\n").arg(name).arg(one) + fills
             + QString("    %1_i = 77;\n    %1_r.lo = %1_a;\n    %1_r.hi = %1_c;\n"
                       "    {\n        int %1_inner = %2;\n        short %1_arr[2] = {%3, %4};\n"
                       "        %5\n        framegen_sink = %1_inner + %1_arr[1] + %1_one;\n    }\n"
                       "    %6\n    return %1_r;\n}\n\n")
                   .arg(name).arg(inner).arg(h0).arg(h1).arg(f.insideHalt, f.outsideHalt);
    return f;
}

// The 64-bit structure of the wide table, its parts as the view opens them.
const char* const Wide64Definition =
    "struct gwide64 { signed char c; long long w; unsigned short h; unsigned long long u[2]; };";
const QVector<Part> Wide64Parts = {{".c", 0, 1, true},        {".w", 8, 8, true},        {".h", 16, 2, false},
                                   {".u[0]", 24, 8, false},   {".u[1]", 32, 8, false}};

// The wide table of one seed: globals of every kind of 64-bit scalar and of
// the narrow types holding negative values, a structure with 64-bit
// members, and a function whose 64-bit parameters come in registers and on
// the stack, with a function static, a volatile and a const local of 64
// bits. Halted in that function, every one of them is in sight.
Function generateWide(Dice& dice, int seed)
{
    Function f;
    f.name = QString("wide_%1").arg(seed);
    const QString g = QString("gs%1_").arg(seed);
    const QString l = QString("w%1_").arg(seed);
    struct Kind
    {
        const char* form;   // %1 type, %2 name, %3 value
        const char* type;
        int size;
        bool isSigned;
    };
    const Kind globals[] = {
        {"%1 %2 = %3;", "long long", 8, true},
        {"const %1 %2 = %3;", "long long", 8, true},
        {"volatile %1 %2 = %3;", "unsigned long long", 8, false},
        {"%1 %2 = %3;", "uint64_t", 8, false},
        {"static %1 %2 = %3;", "long long", 8, true},
        {"const volatile %1 %2 = %3;", "unsigned long long", 8, false},
        {"%1 %2 = %3;", "signed char", 1, true},
        {"%1 %2 = %3;", "unsigned char", 1, false},
        {"%1 %2 = %3;", "short", 2, true},
        {"volatile %1 %2 = %3;", "unsigned short", 2, false},
        {"%1 %2 = %3;", "int", 4, true},
        {"%1 %2 = %3;", "unsigned int", 4, false},
    };
    QString text;
    int k = 0;
    for (const Kind& kind : globals) {
        // The narrow ones negative: the unsigned ones take the bits of it.
        const qint64 value = kind.size == 8 ? valueFor(dice, 8, kind.isSigned) : -valueFor(dice, kind.size, false);
        const QString name = g + QString::number(k++);
        f.variables.append(single(name, kind.size, kind.isSigned, value));
        text += QString(kind.form).arg(kind.type, name).arg(value) + "\n";
    }
    Variable member;
    member.name = g + "w";
    member.size = 40;
    member.parts = Wide64Parts;
    member.bytes = QByteArray(40, 0);
    QStringList initial;
    for (const Part& p : Wide64Parts) {
        const qint64 value = p.size == 8 ? valueFor(dice, 8, p.isSigned) : -valueFor(dice, p.size, false);
        store(member.bytes, p.offset, p.size, value);
        initial << QString::number(value);
    }
    f.variables.append(member);
    text += QString("struct gwide64 %1 = {%2, %3, %4, {%5, %6}};\n").arg(member.name, initial.at(0), initial.at(1),
                                                                        initial.at(2), initial.at(3), initial.at(4));

    // a in a0 and a1, b in a2, c and d on the stack (8-byte aligned at 16 and 24).
    const struct { const char* type; const char* name; int size; bool isSigned; } parameters[] = {
        {"long long", "a", 8, true}, {"int", "b", 4, true}, {"unsigned long long", "c", 8, false},
        {"long long", "d", 8, true}};
    QStringList heads;
    QStringList arguments;
    for (const auto& p : parameters) {
        const qint64 value = valueFor(dice, p.size, p.isSigned);
        f.variables.append(single(l + p.name, p.size, p.isSigned, value));
        heads << QString("%1 %2%3").arg(p.type, l, p.name);
        arguments << QString::number(value);
    }
    const qint64 st = valueFor(dice, 8, true);
    const qint64 loc = valueFor(dice, 8, true);
    const qint64 cst = valueFor(dice, 8, false);
    f.variables.append(single(l + "st", 8, true, st));
    f.variables.append(single(l + "loc", 8, true, loc));
    f.variables.append(single(l + "k", 8, false, cst));
    f.haltText = QString("framegen_sink = %1;").arg(2000 + seed);
    text += QString("static long long %1(%2)\n{\n").arg(f.name, heads.join(", "));
    text += QString("    static long long %1st = %2;\n").arg(l).arg(st);
    text += QString("    volatile long long %1loc;\n").arg(l);
    text += QString("    const unsigned long long %1k = %2;\n").arg(l).arg(cst);
    text += QString("    %1loc = %2;\n").arg(l).arg(loc);
    text += "    " + f.haltText + "\n";
    text += QString("    return %1a + %1b + (long long)%1c + %1d + %1st + %1loc + (long long)%1k;\n}\n\n").arg(l);
    f.text = text;
    f.call = QString("%1(%2);").arg(f.name, arguments.join(", "));
    return f;
}

// A name of the view as the variable's: a function's static shows with the
// compiler's number after it ("calls.0").
QString variableOfRow(const QString& row)
{
    static const QRegularExpression selector(QStringLiteral("[.\\[]"));
    static const QRegularExpression numbered(QStringLiteral("^(\\w+)\\.\\d+$"));
    const QRegularExpressionMatch m = numbered.match(row);
    return m.hasMatch() ? m.captured(1) : row.section(selector, 0, 0);
}

// A row's name without the compiler's number of a function's static.
QString partOfRow(const QString& row)
{
    static const QRegularExpression numbered(QStringLiteral("^(\\w+)\\.\\d+$"));
    const QRegularExpressionMatch m = numbered.match(row);
    return m.hasMatch() ? m.captured(1) : row;
}

} // namespace

class TestFrameGen : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    PromptRecorder prompts;
    McuPeer peer;
    SimMcuPersona sim{0, 3};
    Tarvik* w = nullptr;
    QString dir;
    QString source;
    QVector<Function> functions;
    QVector<ShapeFunction> shapes;
    QVector<DwarfVariable> dwarf;
    QHash<QString, qint64> frameSizes;
    KTEditor* tab = nullptr;
    bool started = false;

    QVector<Function> wides;
    QVector<DwarfVariable> linked;   // of the program as linked: the addresses of globals and statics

    QString output() const { return w->ui->textBrowser->toPlainText(); }
    QString haltOn(const QString& statement);
    void openAggregates(const QString& prefix);
    QStringList haltedValues(const ShapeFunction& f, bool inside, int* checked);
    // Halted at the function's halt statement, its aggregates opened.
    bool haltIn(const Function& f);
    // The view's rows of the variables whose names begin with prefix: by
    // variable, "name address value" of each part in the base shown.
    QHash<QString, QStringList> rows(const QString& prefix) const;
    // What is wrong in the view's rows (decimal and hexadecimal) of each
    // variable at its address against the generated model, the RAM at that
    // address and the compiler's DWARF; checked counts the variables compared.
    QStringList compare(const QVector<QPair<DwarfVariable, uint32_t>>& wanted, const QVector<Variable>& models,
                        const QString& prefix, int* checked);

private slots:
    void initTestCase();
    void variables_data();
    void variables();
    void shapesInAndOut_data();
    void shapesInAndOut();
    void wide_data();
    void wide();
    void cleanupTestCase();
};

void TestFrameGen::initTestCase()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    const QVector<Record> types = records();
    source = "/* Generated: locals and parameters in random orders and mixes. */\n"
             "typedef signed char int8_t;\ntypedef unsigned short uint16_t;\ntypedef unsigned long long uint64_t;\n"
             "#define FRAMEGEN_ON 1\n#define PARAM(type, name) type name\n#define LOCAL(type, name) type name\n"
             "volatile int framegen_sink;\n"
             "static int pass_on(int value) { return value; }\n"
             "int (*framegen_pass)(int) = pass_on;\n";
    for (const Record& r : types)
        source += r.definition + "\n";
    source += QString(Wide64Definition) + "\n\n";
    QString calls;
    for (int seed : Seeds) {
        Dice dice(seed);
        for (int k = 0; k < FunctionsPerSeed; ++k) {
            functions.append(generate(dice, QString("f%1").arg(functions.size()), types));
            source += functions.last().text;
            calls += "    " + functions.last().call + "\n";
        }
    }
    source += "struct hpair { int lo; int hi; };\n\n";
    for (int seed : Seeds) {
        Dice dice(seed * 7 + 1);   // apart from the seed's own functions
        shapes.append(generateShape(dice, QString("h%1").arg(shapes.size()), 1000 + 2 * shapes.size()));
        source += shapes.last().text;
        calls += "    " + shapes.last().call + "\n";
    }
    for (int seed : Seeds) {
        Dice dice(seed + 500);
        wides.append(generateWide(dice, seed));
        source += wides.last().text;
        calls += "    " + wides.last().call + "\n";
    }
    source += "int main(void)\n{\n" + calls + "    for (;;)\n        framegen_sink++;\n}\n";

    w = new Tarvik(qApp);
    w->disableLogOutput();
    dir = tmp.path() + "/framegen";
    const QString image = simroad::buildOwnProject(*w, tmp.path(), "framegen", source.toUtf8());
    QVERIFY2(!image.isEmpty(), qPrintable(output().right(3000)));
    QVERIFY2(!output().contains("ERR") && !output().contains("error", Qt::CaseInsensitive),
             qPrintable(output().right(3000)));

    // The compiler's view of the same build: variables and frame sizes.
    const QString object = dir + "/debug/main.o";
    DwarfVariables d;
    QVERIFY2(d.read("mipsel-linux-gnu-readelf", object), qPrintable(object));
    dwarf = d.variables();
    QString error;
    static const QRegularExpression head(QStringLiteral("^[0-9a-f]+ <([\\w.]+)>:$"));
    static const QRegularExpression prologue(QStringLiteral("\\baddiu\\s+sp,sp,-(\\d+)"));
    QString function;
    for (const QString& line : run("mipsel-linux-gnu-objdump", {"-d", object}, &error).split('\n')) {
        const QRegularExpressionMatch h = head.match(line);
        if (h.hasMatch())
            function = h.captured(1);
        const QRegularExpressionMatch p = prologue.match(line);
        if (p.hasMatch() && !frameSizes.contains(function))
            frameSizes.insert(function, p.captured(1).toLongLong());
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The program as linked, for the addresses of its globals and statics.
    const QString elf = tmp.path() + "/framegen.elf";
    error = relinkUnstripped(output().split('\n'), elf, dir);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    DwarfVariables l;
    QVERIFY2(l.read("mipsel-linux-gnu-readelf", elf), qPrintable(elf));
    linked = l.variables();

    QVERIFY2(simroad::uploadThroughTheBootRom(*w, peer, sim, image), qPrintable(output().right(2000)));
    w->ui->actionDebugger->trigger();
    if (!w->ui->menuDebug->isEnabled())
        w->ui->actionDebugger->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->mcuState, 3, 30000);
    w->openFileInEditor(dir + "/main.c", true);
    tab = w->findEditor(dir + "/main.c");
    QVERIFY(tab);
    w->ui->vartable->decButton->click();
}

void TestFrameGen::variables_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof Seeds / sizeof Seeds[0]) * FunctionsPerSeed; ++i)
        QTest::newRow(qPrintable(QString("seed %1 f%2").arg(Seeds[i / FunctionsPerSeed]).arg(i))) << i;
}

bool TestFrameGen::haltIn(const Function& f)
{
    const int haltLine = simroad::lineOf(source, f.haltText);
    if (w->addBreakpoint(tab->getFileName(), haltLine) != 1)
        return false;
    const bool halted =
        simroad::haltThrough(*w, sim, started ? w->ui->actionContinue : w->ui->actionStart_Debugging);
    started = started || halted;
    if (w->deleteBreakpointAt(tab->getFileName(), haltLine) != 1 || !halted || w->stopLocation.line != haltLine)
        return false;
    // An aggregate of more rows than the view shows open is one closed row:
    // opened as a user opens it.
    for (int opened = 0; opened < 16; ++opened) {
        const QStringList names = w->ui->vartable->column(1);
        const QStringList values = w->ui->vartable->values();
        int closed = -1;
        for (int i = 0; i < names.size() && closed < 0; ++i)
            if (values.value(i).startsWith('{'))
                closed = i;
        if (closed < 0)
            break;
        emit w->ui->vartable->table->cellDoubleClicked(closed, 1);
    }
    return true;
}

QHash<QString, QStringList> TestFrameGen::rows(const QString& prefix) const
{
    const QStringList addresses = w->ui->vartable->column(0);
    const QStringList names = w->ui->vartable->column(1);
    const QStringList values = w->ui->vartable->values();
    QHash<QString, QStringList> shown;
    for (int i = 0; i < names.size(); ++i) {
        if (!names.at(i).startsWith(prefix))
            continue;
        // The hexadecimal of a whole word as the monitor writes it (upper case).
        QString value = values.value(i);
        if (w->ui->vartable->displayBase == 0)
            value = QString::number(value.toULongLong(nullptr, 16), 16);
        shown[variableOfRow(names.at(i))]
            << QString("%1 %2 %3").arg(partOfRow(names.at(i))).arg(addresses.value(i).toUInt(nullptr, 16), 0, 16).arg(value);
    }
    return shown;
}

QStringList TestFrameGen::compare(const QVector<QPair<DwarfVariable, uint32_t>>& wanted,
                                  const QVector<Variable>& models, const QString& prefix, int* checked)
{
    QStringList wrong;
    *checked = 0;
    w->ui->vartable->decButton->click();
    const QHash<QString, QStringList> decimal = rows(prefix);
    w->ui->vartable->hexButton->click();
    const QHash<QString, QStringList> hex = rows(prefix);
    w->ui->vartable->decButton->click();
    for (const auto& pair : wanted) {
        const DwarfVariable& d = pair.first;
        const uint32_t address = pair.second;
        const auto model = std::find_if(models.begin(), models.end(), [&d](const Variable& v) { return v.name == d.name; });
        if (model == models.end()) {
            wrong << d.name + ": not generated";
            continue;
        }
        if (model->size != d.size) {
            wrong << QString("%1: generated %2 bytes, compiler %3").arg(d.name).arg(model->size).arg(d.size);
            continue;
        }
        // The RAM under the compiler's type holds what the C computed (the
        // padding between members aside).
        QByteArray ram;
        for (int i = 0; i < model->size; ++i)
            ram.append(char(sim.mcu.word((address + uint32_t(i)) & ~3u) >> (8 * ((address + uint32_t(i)) & 3u))));
        for (const Part& p : model->parts)
            if (ram.mid(p.offset, p.size) != model->bytes.mid(p.offset, p.size))
                wrong << QString("%1%2: RAM at %3 holds %4, the program made %5")
                             .arg(d.name, p.suffix).arg(address + uint32_t(p.offset), 0, 16)
                             .arg(QString(ram.mid(p.offset, p.size).toHex()), QString(model->bytes.mid(p.offset, p.size).toHex()));
        if (model->parts.size() == 1 && d.isSigned >= 0 && (d.isSigned == 1) != model->parts.first().isSigned)
            wrong << d.name + ": the compiler's type has the other signedness";
        QStringList inDecimal;
        QStringList inHex;
        for (const Part& p : model->parts) {
            const QString at = QString::number(address + uint32_t(p.offset), 16);
            inDecimal << QString("%1%2 %3 %4").arg(d.name, p.suffix, at, decimalText(ram, p.offset, p.size, p.isSigned));
            inHex << QString("%1%2 %3 %4").arg(d.name, p.suffix, at, hexText(ram, p.offset, p.size));
        }
        QStringList got = decimal.value(d.name);
        QStringList gotHex = hex.value(d.name);
        for (QStringList* list : {&inDecimal, &inHex, &got, &gotHex})
            list->sort();
        if (got != inDecimal)
            wrong << QString("%1: shown {%2}, compiler {%3}").arg(d.name, got.join("; "), inDecimal.join("; "));
        if (gotHex != inHex)
            wrong << QString("%1 in hex: shown {%2}, compiler {%3}").arg(d.name, gotHex.join("; "), inHex.join("; "));
        ++*checked;
    }
    return wrong;
}

// Halted in the function after it filled its variables: each variable of
// the compiler's DWARF, part by part, at the compiler's address with the
// value the program stored, and no other part of them shown.
void TestFrameGen::variables()
{
    QFETCH(int, index);
    QVERIFY(!functions.isEmpty());
    const Function& f = functions.at(index);
    QVERIFY2(haltIn(f), qPrintable(output().right(1000)));
    const uint32_t fp = sim.mcu.haltRegs[30];
    QVERIFY(frameSizes.contains(f.name));
    QVector<QPair<DwarfVariable, uint32_t>> wanted;
    for (const DwarfVariable& d : dwarf)
        if (d.function == f.name)
            wanted.append({d, uint32_t(fp + frameSizes.value(f.name) + d.frameOffset)});
    int checked = 0;
    QStringList wrong = compare(wanted, f.variables, f.name + "_", &checked);
    // No other variable of the function: the #if branches skipped, the head not compiled.
    for (const QString& name : rows(f.name + "_").keys()) {
        const bool known = std::any_of(dwarf.begin(), dwarf.end(), [&](const DwarfVariable& d) {
            return d.function == f.name && d.name == name;
        });
        if (!known)
            wrong << name + ": not the compiler's";
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n') + "\n\n" + f.text));
    QCOMPARE(checked, f.variables.size());
}

void TestFrameGen::wide_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof Seeds / sizeof Seeds[0]); ++i)
        QTest::newRow(qPrintable(QString("seed %1").arg(Seeds[i]))) << i;
}

// Halted in the seed's function of 64-bit parameters: its parameters,
// locals and static, the seed's globals and the members of its structure,
// each at the compiler's address, as the RAM holds it under the compiler's
// type, as the C computed it, in decimal and hexadecimal in the view and
// through p.
void TestFrameGen::wide()
{
    QFETCH(int, index);
    QVERIFY(!wides.isEmpty());
    const Function& f = wides.at(index);
    QVERIFY2(haltIn(f), qPrintable(output().right(1000)));
    const uint32_t fp = sim.mcu.haltRegs[30];
    QVERIFY(frameSizes.contains(f.name));
    const QString seed = QString::number(Seeds[index]);
    QVector<QPair<DwarfVariable, uint32_t>> wanted;
    for (const DwarfVariable& d : linked) {
        if (d.function == f.name && !d.isStatic)
            wanted.append({d, uint32_t(fp + frameSizes.value(f.name) + d.frameOffset)});
        else if ((d.function == f.name || d.name.startsWith("gs" + seed + "_")) && d.isStatic)
            wanted.append({d, uint32_t(d.address)});
    }
    int checked = 0;
    QStringList wrong = compare(wanted, f.variables, QString(), &checked);
    // p of every one, in both bases.
    for (const Variable& v : f.variables) {
        for (const QString& format : {QString(), QString("/x ")}) {
            w->ui->textBrowser->clear();
            w->ui->lineEdit->setText("p " + format + v.name);
            QTest::keyClick(w->ui->lineEdit, Qt::Key_Return);
            QStringList printed;
            for (const QString& line : output().split('\n'))
                if (line.contains(" = "))
                    printed << line;
            QStringList expected;
            for (const Part& p : v.parts)
                expected << v.name + p.suffix + " = "
                                + (format.isEmpty() ? decimalText(v.bytes, p.offset, p.size, p.isSigned)
                                                    : "0x" + hexText(v.bytes, p.offset, p.size));
            if (printed != expected)
                wrong << "p " + format + v.name + ": {" + printed.join("; ") + "}, the program made {"
                             + expected.join("; ") + "}";
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n') + "\n\n" + f.text));
    QCOMPARE(checked, f.variables.size());
}

// Runs to the line of the statement (a breakpoint set there and removed):
// empty when the target halted on it, else what went wrong.
QString TestFrameGen::haltOn(const QString& statement)
{
    const int line = simroad::lineOf(source, statement);
    if (w->addBreakpoint(tab->getFileName(), line) != 1)
        return QString("no breakpoint on line %1").arg(line);
    const bool halted = simroad::haltThrough(*w, sim, started ? w->ui->actionContinue : w->ui->actionStart_Debugging);
    started = true;
    if (w->deleteBreakpointAt(tab->getFileName(), line) != 1)
        return QString("the breakpoint on line %1 not removed").arg(line);
    if (!halted)
        return "no halt: " + output().right(1000);
    if (w->stopLocation.line != line)
        return QString("halted on line %1, not %2").arg(w->stopLocation.line).arg(line);
    return QString();
}

// An aggregate of more rows than the view shows open is one closed row:
// opened as a user opens it.
void TestFrameGen::openAggregates(const QString& prefix)
{
    for (int opened = 0; opened < 16; ++opened) {
        const QStringList names = w->ui->vartable->column(1);
        const QStringList values = w->ui->vartable->values();
        int closed = -1;
        for (int i = 0; i < names.size() && closed < 0; ++i)
            if (names.at(i).startsWith(prefix) && values.value(i).startsWith('{'))
                closed = i;
        if (closed < 0)
            break;
        emit w->ui->vartable->table->cellDoubleClicked(closed, 1);
    }
}

// The rows of a shape function at a halt, each part of every variable of
// the compiler's DWARF that is in scope there: its value shown in decimal
// and in hexadecimal against what the C computed and against the RAM read
// through the compiler's type; a variable of the inner block shown after
// the block is wrong too.
QStringList TestFrameGen::haltedValues(const ShapeFunction& f, bool inside, int* checked)
{
    openAggregates(f.name + "_");
    const QStringList names = w->ui->vartable->column(1);
    const QStringList decimal = w->ui->vartable->values();
    w->ui->vartable->hexButton->click();
    const QStringList hex = w->ui->vartable->values();
    w->ui->vartable->decButton->click();
    QHash<QString, QPair<QString, QString>> shown;   // part name: decimal, hex
    for (int i = 0; i < names.size(); ++i)
        shown.insert(names.at(i), {decimal.value(i), hex.value(i)});

    const uint32_t fp = sim.mcu.haltRegs[30];
    const auto ramByte = [this](uint32_t at) { return char(sim.mcu.word(at & ~3u) >> (8 * (at & 3u))); };
    QStringList wrong;
    for (const DwarfVariable& d : dwarf) {
        if (d.function != f.name)
            continue;
        const auto model = std::find_if(f.variables.begin(), f.variables.end(),
                                        [&d](const Variable& v) { return v.name == d.name; });
        if (model == f.variables.end() || model->size != d.size) {
            wrong << d.name + ": not generated as the compiler has it";
            continue;
        }
        const bool inBlock = f.inner.contains(d.name);
        if (inBlock && !inside) {
            for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
                if (it.key().section(QRegularExpression("[.\\[]"), 0, 0) == d.name)
                    wrong << it.key() + ": shown after its block closed";
            ++*checked;
            continue;
        }
        const uint32_t address = uint32_t(fp + frameSizes.value(f.name) + d.frameOffset);
        for (const Part& p : model->parts) {
            const QString part = d.name + p.suffix;
            // The compiler's sign of an integer (of an array's element), the model's for a member.
            const bool isSigned = d.isSigned >= 0 ? d.isSigned == 1 : p.isSigned;
            QByteArray ram;
            for (int b = 0; b < p.size; ++b)
                ram.append(ramByte(address + uint32_t(p.offset + b)));
            const qint64 computed = load(model->bytes, p.offset, p.size, p.isSigned);
            const qint64 inRam = load(ram, 0, p.size, isSigned);
            const quint64 bits = quint64(computed) & (p.size >= 8 ? ~quint64(0) : (quint64(1) << (8 * p.size)) - 1);
            if (!shown.contains(part)) {
                wrong << part + ": not shown";
                continue;
            }
            const auto value = shown.value(part);
            bool hexOk = false;
            const quint64 shownHex = value.second.toULongLong(&hexOk, 16);
            if (computed != inRam || value.first != QString::number(computed) || !hexOk || shownHex != bits)
                wrong << QString("%1: shown %2 (hex %3), the C computed %4, RAM %5")
                             .arg(part, value.first, value.second).arg(computed).arg(inRam);
        }
        ++*checked;
    }
    return wrong;
}

void TestFrameGen::shapesInAndOut_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(sizeof Seeds / sizeof Seeds[0]); ++i)
        QTest::newRow(qPrintable(QString("seed %1 h%2").arg(Seeds[i]).arg(i))) << i;
}

// Halted inside the shape function's inner block and after it.
void TestFrameGen::shapesInAndOut()
{
    QFETCH(int, index);
    QVERIFY(!shapes.isEmpty());
    const ShapeFunction& f = shapes.at(index);
    for (const bool inside : {true, false}) {
        const QString halt = haltOn(inside ? f.insideHalt : f.outsideHalt);
        QVERIFY2(halt.isEmpty(), qPrintable(halt));
        QVERIFY(frameSizes.contains(f.name));
        int checked = 0;
        const QStringList wrong = haltedValues(f, inside, &checked);
        QVERIFY2(wrong.isEmpty(), qPrintable(QString(inside ? "inside" : "after") + " the block:\n" + wrong.join('\n')
                                             + "\n\n" + f.text));
        // Every variable generated was the compiler's and compared.
        QCOMPARE(checked, f.variables.size());
    }
}

void TestFrameGen::cleanupTestCase()
{
    if (!w)
        return;
    w->on_actionDisconnect_triggered();
    delete w;
}

QTEST_MAIN(TestFrameGen)
#include "test_framegen.moc"
