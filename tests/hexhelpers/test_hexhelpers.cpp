/*
 * Checks the hex and decimal text helpers against a table of inputs, and a file existence test
 * against a temporary folder. A row names a helper, its operands, the expected text and the
 * expected success flag; run() picks the helper by that name and turns its answer into text, which
 * helpers() compares with the row. Two further slots cover what the table cannot express: calls
 * without a flag pointer, and paths on disk.
 */
#include <QtTest>

#include "hexhelpers.h"

// Runs one helper by name; every result is turned into text so that one table
// covers all of them.
static QString run(const QString& op, const QString& a, const QString& b, bool* ok)
{
    if (op == "hexAdd")
        return hexAdd(a, b, ok);
    // The number is written in decimal, so rows for the Value helpers expect "255" where hexAdd
    // rows expect hex digits.
    if (op == "hexAddValue")
        return QString::number(hexAddValue(a, b, ok));
    if (op == "hexSub")
        return hexSub(a, b, ok);
    if (op == "hexSubValue")
        return QString::number(hexSubValue(a, b, ok));
    *ok = true;
    // The helpers from here on take no flag, so their rows expect true even for bad input, and the
    // returned text alone shows the failure.
    if (op == "isHex")
        return isHex(a) ? "true" : "false";
    if (op == "isDec")
        return isDec(a) ? "true" : "false";
    if (op == "decToHex")
        return decToHex(a);
    if (op == "hexToInt")
        return QString::number(hexToInt(a));
    // Ends the whole test program, so a mistyped op in the table cannot pass as an empty result.
    qFatal("unknown helper");
    return QString();
}

class TestHexHelpers : public QObject
{
    Q_OBJECT
private slots:
    // QtTest pairs this slot with helpers() by the _data suffix. Column names and types have to
    // match the QFETCH lines there.
    void helpers_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("ok");

        QTest::newRow("add plain") << "hexAdd" << "10000000" << "20" << "10000020" << true;
        QTest::newRow("add upper in, lower out") << "hexAdd" << "FF" << "1" << "100" << true;
        QTest::newRow("add 0x prefix") << "hexAdd" << "0x10" << "10" << "20" << true;
        QTest::newRow("add 0X prefix") << "hexAdd" << "0X10" << "0" << "10" << true;
        QTest::newRow("add blanks around") << "hexAdd" << " 1f " << "1" << "20" << true;
        QTest::newRow("add to zero") << "hexAdd" << "0" << "0" << "0" << true;
        QTest::newRow("add empty first") << "hexAdd" << "" << "1" << "" << false;
        QTest::newRow("add blanks only") << "hexAdd" << "   " << "1" << "" << false;
        QTest::newRow("add bad digit") << "hexAdd" << "1" << "g" << "" << false;
        QTest::newRow("add blank inside") << "hexAdd" << "1 0" << "1" << "" << false;
        QTest::newRow("add sign only") << "hexAdd" << "-" << "1" << "" << false;
        QTest::newRow("add prefix only") << "hexAdd" << "0x" << "1" << "" << false;
        QTest::newRow("add h suffix") << "hexAdd" << "10h" << "1" << "" << false;
        QTest::newRow("add two signs") << "hexAdd" << "+-1" << "1" << "" << false;
        QTest::newRow("add negative operand") << "hexAdd" << "-1" << "0" << "ffffffffffffffff" << true;
        QTest::newRow("add signed prefix") << "hexAdd" << "-0x10" << "20" << "10" << true;
        // The sum may wrap into the sign bit, yet the same digits are refused as an operand two
        // lines below: operands have to fit a signed 64-bit number.
        QTest::newRow("add wraps past 2^63-1") << "hexAdd" << "7fffffffffffffff" << "1"
                                               << "8000000000000000" << true;
        QTest::newRow("add too big") << "hexAdd" << "8000000000000000" << "0" << "" << false;

        // ffffffff + 1 is 100000000 in hex; its low 32 bits are 0 and the call still succeeds. A
        // bad operand also gives 0, so the flag alone tells the two apart.
        QTest::newRow("addValue low 32 bits") << "hexAddValue" << "ffffffff" << "1" << "0" << true;
        QTest::newRow("addValue negative word") << "hexAddValue" << "80000000" << "0" << "-2147483648" << true;
        QTest::newRow("addValue bad") << "hexAddValue" << "x" << "1" << "0" << false;

        QTest::newRow("sub equal") << "hexSub" << "10" << "10" << "0" << true;
        QTest::newRow("sub plain") << "hexSub" << "10000020" << "20" << "10000000" << true;
        QTest::newRow("sub negative fails") << "hexSub" << "10" << "11" << "" << false;
        QTest::newRow("sub bad second") << "hexSub" << "10" << "z" << "" << false;
        // 10 - 11 in hex is -1: a valid answer here, whereas hexSub reports the same operands as a
        // failure with empty text.
        QTest::newRow("subValue negative") << "hexSubValue" << "10" << "11" << "-1" << true;
        QTest::newRow("subValue plain") << "hexSubValue" << "100" << "1" << "255" << true;
        QTest::newRow("subValue bad") << "hexSubValue" << "" << "1" << "0" << false;

        QTest::newRow("isHex above int64") << "isHex" << "8000000000000000" << "" << "false" << true;
        QTest::newRow("isHex int64 max") << "isHex" << "7fffffffffffffff" << "" << "true" << true;
        QTest::newRow("isHex minus one") << "isHex" << "-1" << "" << "true" << true;
        QTest::newRow("isHex empty") << "isHex" << "" << "" << "false" << true;
        QTest::newRow("isHex comma") << "isHex" << "1,0" << "" << "false" << true;
        QTest::newRow("isDec hex digit") << "isDec" << "12a" << "" << "false" << true;
        QTest::newRow("isDec plus sign") << "isDec" << "+12" << "" << "true" << true;
        QTest::newRow("isDec 0x prefix") << "isDec" << "0x12" << "" << "false" << true;

        QTest::newRow("decToHex 100") << "decToHex" << "100" << "" << "64" << true;
        QTest::newRow("decToHex letters") << "decToHex" << "abc" << "" << "" << true;
        QTest::newRow("decToHex minus one") << "decToHex" << "-1" << "" << "ffffffffffffffff" << true;

        QTest::newRow("hexToInt all ones") << "hexToInt" << "ffffffff" << "" << "-1" << true;
        QTest::newRow("hexToInt 1fffffff") << "hexToInt" << "1fffffff" << "" << "536870911" << true;
        QTest::newRow("hexToInt bad") << "hexToInt" << "zz" << "" << "0" << true;
        // Keeping the low 8 digits of 100000010 leaves 00000010, which is 16.
        QTest::newRow("hexToInt drops high digits") << "hexToInt" << "100000010" << "" << "16" << true;
    }

    void helpers()
    {
        QFETCH(QString, op);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        QFETCH(bool, ok);
        // Starts as the opposite of the expected flag, so a helper that never sets it fails the
        // comparison below.
        bool flag = !ok;
        const QString result = run(op, a, b, &flag);
        QCOMPARE(result, expected);
        QCOMPARE(flag, ok);
        // QCOMPARE takes a null QString as equal to an empty one, so failures returning null
        // instead of "" are caught here.
        QVERIFY(!result.isNull());
    }

    // Without the pointer, a failure must still come back as empty text or 0.
    void okPointerIsOptional()
    {
        QCOMPARE(hexAdd("1", "1"), QString("2"));
        QCOMPARE(hexAdd("x", "1"), QString(""));
        QCOMPARE(hexSub("1", "2"), QString(""));
        QCOMPARE(hexAddValue("x", "1"), 0);
        QCOMPARE(hexSubValue("3", "1"), 2);
    }

    void fileExistsOnlyForFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath("a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Opening for writing has created the file; it stays empty, so existence does not depend
        // on content.
        file.close();
        QVERIFY(fileExists(file.fileName()));
        QVERIFY(!fileExists(dir.path()));
        QVERIFY(!fileExists(dir.filePath("missing.txt")));
        QVERIFY(!fileExists(QString()));
    }
};

QTEST_GUILESS_MAIN(TestHexHelpers)
#include "test_hexhelpers.moc"
