/*
 * Drives a Console widget with bytes or simulated input and checks its text, cursor, focus and
 * emitted data. Qt Test calls a slot ending in _data first, then runs the slot of the same name
 * once per row, where QFETCH reads the columns by name. A test builds its own Console, so nothing
 * carries over between rows. Within one row, successive putData calls share that Console, which is
 * how line ends split over pieces are tried.
 */
#include <QtTest>

#include <QTextBlock>

#include "console.h"

class TestConsole : public QObject
{
    Q_OBJECT
private slots:
    void putData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("shown");
        // Letters alone bring no hex dump even with hex on; the blank, the NUL and the high byte
        // in the rows below do.
        QTest::newRow("printable, hex on") << QByteArray("AB") << true << "AB";
        QTest::newRow("blank, hex on") << QByteArray("A B") << true << "A B  < 41 20 42 >  ";
        QTest::newRow("blank, hex off") << QByteArray("A B") << false << "A B";
        // The length 3 is needed because QByteArray would otherwise stop at the NUL. The shown
        // text stops there, but the dump covers the whole array, with 0 unpadded.
        QTest::newRow("NUL ends the text") << QByteArray("A\0B", 3) << true << "A  < 41 0 42 >  ";
        // A lone ff is not valid UTF-8, so the expected text goes through the same conversion. The
        // dump must read ff, not a sign-extended ffffffff.
        QTest::newRow("high byte") << QByteArray("\xff") << true << QString::fromUtf8(QByteArray("\xff")) + "  < ff >  ";
        QTest::newRow("empty") << QByteArray() << true << "";
    }

    void putData()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, hex);
        QFETCH(QString, shown);
        Console console;
        console.putData(data, hex);
        QCOMPARE(console.toPlainText(), shown);
    }

    // The link hands text over in pieces that end at a CR or an LF.
    void lineEndsOverPieces_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QString>("shown");
        QTest::newRow("CR LF in one piece") << QByteArrayList{"a\r\nb"} << "a\nb";
        // The CR and its LF arrive in separate calls, so the console must remember how the
        // previous piece ended, or an empty line would appear.
        QTest::newRow("CR, then LF") << QByteArrayList{"a\r", "\n", "b\r", "\nc"} << "a\nb\nc";
        QTest::newRow("CR, LF, LF") << QByteArrayList{"a\r", "\n", "\n", "b"} << "a\n\nb";
        QTest::newRow("LF, then LF") << QByteArrayList{"a\n", "\n", "b"} << "a\n\nb";
        QTest::newRow("CR alone") << QByteArrayList{"a\r", "b"} << "a\nb";
        QTest::newRow("LF, then CR") << QByteArrayList{"a\n", "\r", "b"} << "a\nb";
        QTest::newRow("LF CR lines") << QByteArrayList{"a\n\rb\n\rc\n\r"} << "a\nb\nc\n";
        // Read as two LF CR pairs, giving two line ends. Counting the CRs as well would give four.
        QTest::newRow("LF CR, empty line") << QByteArrayList{"a\n\r\n\rb"} << "a\n\nb";
        QTest::newRow("CR LF, empty line") << QByteArrayList{"a\r\n\r\nb"} << "a\n\nb";
        // Both lines end in CR LF CR, the second one split over two pieces. A CR beside an LF adds
        // no line, so the two LFs give two line ends.
        QTest::newRow("LF CR as the runtime's puts sends it") << QByteArrayList{"a\r\n\r", "b\r\n", "\r"} << "a\nb\n";
        // The NUL leaves no mark and does not part the CR from its LF, so one line end results.
        QTest::newRow("CR, NUL, LF") << QByteArrayList{"a\r", QByteArray("\0", 1), "\nb"} << "a\nb";
        // A line without an end goes on in the next shown line at the bound length.
        const int max = Console::MaxLineLength;
        QByteArrayList dots;
        for (int i = 0; i < 50; ++i)
            dots << QByteArray(100, '.');
        // The 50 pieces make 5000 dots. Four full lines and a shorter or equal rest fit only while
        // MaxLineLength is from 1000 to 1249; another bound needs a new expectation.
        const QString dotLines = QString(max, '.') + "\n" + QString(max, '.') + "\n" + QString(max, '.') + "\n"
                                 + QString(max, '.') + "\n" + QString(5000 - 4 * max, '.');
        QTest::newRow("text without line ends") << dots << dotLines;
        QTest::newRow("one piece longer than two lines")
            << QByteArrayList{QByteArray(2 * max + 3, 'x')}
            << QString(max, 'x') + "\n" + QString(max, 'x') + "\n" + QString(3, 'x');
        // A line that is exactly full must not break until another character comes. Breaking at
        // once would leave an empty line before b.
        QTest::newRow("a line of the bound length and its end") << QByteArrayList{QByteArray(max, 'a'), "\r\nb"}
                                                                << QString(max, 'a') + "\nb";
        // If the two characters of "ab" still counted, the run of c would break two characters
        // early.
        QTest::newRow("the bound counts from the last line end")
            << QByteArrayList{"ab\r\n", QByteArray(max, 'c'), "d"} << "ab\n" + QString(max, 'c') + "\nd";
    }
    void lineEndsOverPieces()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QString, shown);
        Console console;
        for (const QByteArray& piece : pieces)
            console.putData(piece, false);
        QCOMPARE(console.toPlainText(), shown);
    }

    void lineEndsShowAsHex()
    {
        Console console;
        console.putData("ok\r\n", true);
        // Only the end is compared, so the test leaves open how the CR LF itself looks before the
        // dump.
        QVERIFY(console.toPlainText().endsWith("  < 6f 6b d a >  "));
    }

    void keysAreSentNotShownWithoutEcho()
    {
        Console console;
        // The spy records only signals emitted after its construction, so it comes before the
        // first key.
        QSignalSpy sent(&console, &Console::getData);
        QTest::keyClick(&console, Qt::Key_A);
        QTest::keyClick(&console, Qt::Key_Left);
        QTest::keyClick(&console, Qt::Key_Backspace);
        // Left and Backspace send nothing, so the count stays at the one for the letter.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).at(0).toByteArray(), QByteArray("a"));
        QCOMPARE(console.toPlainText(), QString());

        console.setLocalEchoEnabled(true);
        QTest::keyClick(&console, Qt::Key_B);
        QCOMPARE(console.toPlainText(), QString("b"));
        QCOMPARE(sent.size(), 2);
    }

    // A click takes the focus but neither moves the cursor nor selects.
    void clickKeepsTheCursor()
    {
        Console console;
        console.resize(300, 200);
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        console.putData("first line\nsecond line\n", false);
        // The cursor stands after the added text. An ordinary click near the top left corner would
        // move it, and a double click would select a word.
        const int end = console.textCursor().position();
        QTest::mouseClick(console.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseDClick(console.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(console.textCursor().position(), end);
        QVERIFY(!console.textCursor().hasSelection());
        QVERIFY(console.hasFocus());
    }

    void keepsTenThousandLines()
    {
        Console console;
        QByteArray lines;
        for (int i = 0; i < 10001; ++i)
            lines += "line " + QByteArray::number(i) + "\n";
        console.putData(lines, false);
        QCOMPARE(console.document()->blockCount(), 10000);
        QVERIFY(!console.toPlainText().startsWith("line 0\n"));
        QVERIFY(console.toPlainText().startsWith("line 2\n"));
        // Typed lines count as well.
        console.setLocalEchoEnabled(true);
        QTest::keyClick(&console, Qt::Key_Return);
        QCOMPARE(console.document()->blockCount(), 10000);
    }

    // The hex display of a long piece is broken at the bound length too.
    void hexDisplayKeepsTheBound()
    {
        Console console;
        const QByteArray text(Console::MaxLineLength, ' ');
        console.putData(text, true);
        // A block's length includes its separator, hence the minus one. Each blank takes three
        // characters in the dump, so the dump cannot fit on one line.
        for (QTextBlock b = console.document()->begin(); b.isValid(); b = b.next())
            QVERIFY(b.length() - 1 <= Console::MaxLineLength);
        // A break may fall inside the tail, so line ends are removed before comparing.
        QVERIFY(console.toPlainText().remove('\n').endsWith(QString(" 20").repeated(3) + " >  "));
    }
};

// Widgets need an application object, which this main creates before running the tests.
QTEST_MAIN(TestConsole)
#include "test_console.moc"
