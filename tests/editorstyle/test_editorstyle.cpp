/*
 * Checks how the editor colours code: the style schemes and the language word lists are read from
 * XML, and a highlighter applies them to a text document. The scheme and language tests look at
 * the shipped resources and at small texts written to hit one reading rule each. The highlighting
 * tests load a scheme with a different colour for each style, run the highlighter over a document
 * and work back from the colour at a position to the style's name. The last tests count the blocks
 * formatted after an edit and compare the hand-written scanners with regular expressions on random
 * texts.
 */
#include <QtTest>

#include <QBuffer>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>
#include <QTextLayout>

#include "highlightscan.h"
#include "qcxxhighlighter.h"
#include "qlanguage.h"
#include "qsyntaxstyle.h"

namespace {

// A resource that cannot be opened gives a null string instead of an error; parsing that as XML
// fails, so the tests notice it there.
QString readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// A scheme in which every highlighter style has a colour of its own, so that a
// character's colour names its style.
const QStringList highlightStyles = {"Keyword", "PrimitiveType", "Number", "String",
                                     "Preprocessor", "Comment", "Type", "Function"};

// The colours run from #000010 for Keyword to #000017 for Function. Counting from 16 gives two hex
// digits each time and keeps clear of black, the colour of a brush that was not set.
QString distinctScheme()
{
    QString xml = "<style-scheme name=\"Test\">";
    for (int i = 0; i < highlightStyles.size(); ++i)
        xml += QString("<style name=\"%1\" foreground=\"#0000%2\"/>")
                   .arg(highlightStyles.at(i))
                   .arg(i + 16, 2, 16);
    return xml + "</style-scheme>";
}

// Counts the blocks the highlighter is asked to format.
class CountingHighlighter : public QCXXHighlighter
{
public:
    int calls = 0;

protected:
    void highlightBlock(const QString& text) override
    {
        ++calls;
        QCXXHighlighter::highlightBlock(text);
    }
};

} // namespace

class TestEditorStyle : public QObject
{
    Q_OBJECT
private slots:
    void shippedSchemes_data();
    void shippedSchemes();
    void shippedSchemesDefineSameNames();
    void formatAttributes_data();
    void formatAttributes();
    void loadRules();
    void defaultStyleIsShared();

    void shippedLanguage();
    void languageReading();

    void highlightLine_data();
    void highlightLine();
    void blockComments_data();
    void blockComments();
    void keystrokeRehighlightsChangedBlocksOnly();
    void scannersMatchTheirPatterns_data();
    void scannersMatchTheirPatterns();

private:
    void checkStyles(const QString& text, const QString& expected);
    QString styleAt(const QTextDocument& doc, int block, int position);
    QSyntaxStyle testStyle;
};

void TestEditorStyle::shippedSchemes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("foreground");
    QTest::addColumn<QString>("background");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");

    const QString d = ":/styles/drakula.xml";
    const QString l = ":/styles/default_style.xml";
    // One row describes a style in both schemes: the fields starting with d are used for the
    // Dracula file and those starting with l for the default one. There is no italic field for the
    // second, because false is passed for it below. An empty colour means that the scheme must not
    // set it.
    struct Row { const char* name; const char* dfg; const char* dbg; bool db; bool di;
                 const char* lfg; const char* lbg; bool lb; };
    const Row rows[] = {
        {"Text", "#f8f8f2", "#282a36", false, false, "#000000", "#ffffff", false},
        {"Selection", "", "#44475a", false, false, "#eff0f1", "#3daee9", false},
        {"CurrentLine", "#000000", "#383b4c", false, false, "", "#eeeeee", false},
        {"Parentheses", "#f8f8f2", "", true, false, "#ff0000", "#b4eeb4", false},
        {"LineNumber", "#6272a4", "", false, false, "#eff0f1", "#31363b", false},
        {"CurrentLineNumber", "#f8f8f2", "", false, false, "#808080", "", true},
        {"Keyword", "#ff79c6", "", true, false, "#808000", "", false},
        {"PrimitiveType", "#7ce4fb", "", false, true, "#808000", "", false},
        {"Number", "#bd93f9", "", false, false, "#000080", "", false},
        {"String", "#f1fa8c", "", false, false, "#008000", "", false},
        {"Preprocessor", "#ff79c6", "", false, false, "#000080", "", false},
        {"Comment", "#6272a4", "", true, false, "#008000", "", false},
        {"Type", "#7ce4fb", "", false, false, "#800080", "", false},
        {"Function", "#50fa7b", "", false, false, "#00677c", "#ffffff", false},
        {"Occurrences", "#000000", "#f8f8f2", false, false, "", "#b4b4b4", false},
    };
    // Each row is added twice, once for each file, so the 15 styles give 30 test runs. The scheme
    // name in the tag keeps the tags apart.
    for (const Row& r : rows) {
        QTest::addRow("Dracula %s", r.name) << d << r.name << r.dfg << r.dbg << r.db << r.di;
        QTest::addRow("Default %s", r.name) << l << r.name << r.lfg << r.lbg << r.lb << false;
    }
}

void TestEditorStyle::shippedSchemes()
{
    QFETCH(QString, file);
    QFETCH(QString, style);
    QFETCH(QString, foreground);
    QFETCH(QString, background);
    QFETCH(bool, bold);
    QFETCH(bool, italic);

    QSyntaxStyle scheme;
    QVERIFY(scheme.load(readResource(file)));
    QCOMPARE(scheme.schemeName(), QString(file.contains("drakula") ? "Dracula" : "Default"));
    const QTextCharFormat f = scheme.formatFor(style);
    // The presence of the property is tested apart from the colour, because a format without a
    // brush also reports black. Only this tells "not set" from the "#000000" that some rows
    // expect.
    QCOMPARE(f.hasProperty(QTextFormat::ForegroundBrush), !foreground.isEmpty());
    QCOMPARE(f.hasProperty(QTextFormat::BackgroundBrush), !background.isEmpty());
    if (!foreground.isEmpty())
        QCOMPARE(f.foreground().color().name(), foreground);
    if (!background.isEmpty())
        QCOMPARE(f.background().color().name(), background);
    QCOMPARE(f.fontWeight() == QFont::Bold, bold);
    QCOMPARE(f.fontItalic(), italic);
}

void TestEditorStyle::shippedSchemesDefineSameNames()
{
    QStringList names[2];
    const QString files[2] = {":/styles/drakula.xml", ":/styles/default_style.xml"};
    for (int i = 0; i < 2; ++i) {
        // Reads the XML directly instead of through QSyntaxStyle, so that the order of the names
        // and a name given twice both count in the comparison; a lookup by name would hide them.
        QXmlStreamReader reader(readResource(files[i]));
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("style"))
                names[i] << reader.attributes().value("name").toString();
        }
        // Also catches a file that could not be read, since a reader without data stops with an
        // error.
        QVERIFY(!reader.hasError());
    }
    QCOMPARE(names[0].size(), 63);
    QCOMPARE(names[0], names[1]);
    QVERIFY(names[0].contains("OutputArgument"));
}

void TestEditorStyle::formatAttributes_data()
{
    QTest::addColumn<QString>("attributes");
    // 0 stands for "no weight set" and is not a font weight.
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<int>("underline");

    QTest::newRow("bold true") << "bold=\"true\"" << int(QFont::Bold) << false << 0;
    // The attribute counts only when it is exactly "true"; other spellings leave the weight unset
    // instead of failing the load.
    QTest::newRow("bold True") << "bold=\"True\"" << 0 << false << 0;
    QTest::newRow("bold 1") << "bold=\"1\"" << 0 << false << 0;
    QTest::newRow("italic true") << "italic=\"true\"" << 0 << true << 0;
    QTest::newRow("italic TRUE") << "italic=\"TRUE\"" << 0 << false << 0;
    const char* underlines[] = {"SingleUnderline", "DashUnderline", "DotLine", "DashDotLine",
                                "DashDotDotLine", "WaveUnderline", "SpellCheckUnderline"};
    // The names are listed in the order of QTextCharFormat::UnderlineStyle, where 0 is no
    // underline, so entry i must give the value i + 1. Reordering the array would break the
    // expectation.
    for (int i = 0; i < 7; ++i)
        QTest::newRow(underlines[i]) << QString("underlineStyle=\"%1\"").arg(underlines[i]) << 0 << false << i + 1;
    QTest::newRow("empty underline") << "underlineStyle=\"\"" << 0 << false << 0;
    QTest::newRow("underline colour ignored") << "underlineColor=\"#ff0000\"" << 0 << false << 0;
}

void TestEditorStyle::formatAttributes()
{
    QFETCH(QString, attributes);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(int, underline);

    // Has to be announced before load runs. QtTest then fails the row if the message does not
    // appear, so this also checks that an unknown value is reported.
    if (attributes == "underlineStyle=\"\"")
        QTest::ignoreMessage(QtDebugMsg, "Unknown underline value  \"\"");
    QSyntaxStyle scheme;
    QVERIFY(scheme.load(QString("<style-scheme><style name=\"S\" %1/></style-scheme>").arg(attributes)));
    const QTextCharFormat f = scheme.formatFor("S");
    // An unset weight is mapped to 0 by hand, because fontWeight() alone cannot show whether the
    // scheme gave one.
    QCOMPARE(f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : 0, weight);
    QCOMPARE(f.fontItalic(), italic);
    QCOMPARE(int(f.underlineStyle()), underline);
    QVERIFY(!f.hasProperty(QTextFormat::TextUnderlineColor));
}

void TestEditorStyle::loadRules()
{
    QSyntaxStyle scheme;
    QVERIFY(!scheme.isLoaded());
    QVERIFY(scheme.load("<style-scheme name=\"One\">"
                        "<style name=\"A\" foreground=\"#010101\"/>"
                        "<style name=\"A\" foreground=\"#020202\"/>"
                        "<style foreground=\"#030303\"/>"
                        "<style name=\"B\" background=\"#040404\"/>"
                        "</style-scheme>"));
    QCOMPARE(scheme.formatFor("A").foreground().color().name(), QString("#020202"));   // later wins
    QCOMPARE(scheme.formatFor("").foreground().color().name(), QString("#030303"));    // no name
    QVERIFY(scheme.formatFor("a").properties().isEmpty());                              // case counts
    QVERIFY(scheme.formatFor("Missing").properties().isEmpty());

    // A second text adds and replaces; the name stays without a new one.
    QVERIFY(scheme.load("<style-scheme><style name=\"B\" foreground=\"#050505\"/></style-scheme>"));
    QCOMPARE(scheme.schemeName(), QString("One"));
    QVERIFY(!scheme.formatFor("B").hasProperty(QTextFormat::BackgroundBrush));
    QCOMPARE(scheme.formatFor("A").foreground().color().name(), QString("#020202"));

    // A broken text: not loaded, what was read stays.
    QVERIFY(!scheme.load("<style-scheme name=\"Two\"><style name=\"C\" foreground=\"#060606\"/><style name="));
    QVERIFY(!scheme.isLoaded());
    QCOMPARE(scheme.schemeName(), QString("Two"));
    QCOMPARE(scheme.formatFor("C").foreground().color().name(), QString("#060606"));
}

void TestEditorStyle::defaultStyleIsShared()
{
    QSyntaxStyle* first = QSyntaxStyle::defaultStyle();
    QVERIFY(first);
    QVERIFY(first->isLoaded());
    QCOMPARE(first->schemeName(), QString("Default"));
    // Both calls give the same object, so a change made through one pointer is seen by whoever
    // else uses the default style.
    QCOMPARE(QSyntaxStyle::defaultStyle(), first);
}

void TestEditorStyle::shippedLanguage()
{
    QFile file(":/languages/cpp.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QLanguage language(&file);
    QVERIFY(language.isLoaded());
    QCOMPARE(language.sections(), (QStringList{"Keyword", "PrimitiveType"}));
    const QStringList keywords = language.namesOf("Keyword");
    QCOMPARE(keywords.size(), 83);
    QCOMPARE(keywords.first(), QString("alignas"));
    QCOMPARE(keywords.last(), QString("xor_eq"));
    QCOMPARE(language.namesOf("PrimitiveType").size(), 13);
    // Asking for an unknown section returns an empty list but also creates the entry, as the next
    // check shows. That is why the section list is compared once before this call and once after
    // it.
    QVERIFY(language.namesOf("Nothing").isEmpty());
    // The new name stands between the other two, so the sections come in sorted order and not in
    // order of arrival.
    QCOMPARE(language.sections(), (QStringList{"Keyword", "Nothing", "PrimitiveType"}));
}

void TestEditorStyle::languageReading()
{
    // Each part aims at one rule: a name before any section, a section given twice, a section
    // without names, and an empty name element.
    QByteArray xml = "<root><name>early</name>"
                     "<section name=\"A\"><name>a1</name><name> a2 </name></section>"
                     "<section name=\"A\"><name>a3</name></section>"
                     "<section name=\"Empty\"></section>"
                     "<section name=\"B\"><name/>\n  <x>b1</x></section></root>";
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    QLanguage language(&buffer);
    QVERIFY(language.isLoaded());
    // The name outside a section is filed under the empty section name. "Empty" is missing because
    // an entry appears only when a name is stored for it.
    QCOMPARE(language.sections(), (QStringList{"", "A", "B"}));
    QCOMPARE(language.namesOf(""), QStringList{"early"});
    QCOMPARE(language.namesOf("A"), QStringList{"a3"});        // the later section wins
    QCOMPARE(language.namesOf("B"), QStringList{"\n  "});      // an empty name takes the next text

    // Building with a null device must be harmless and leave the object not loaded, just like an
    // explicit loadFrom(nullptr).
    QLanguage none(nullptr);
    QVERIFY(!none.loadFrom(nullptr));
    QVERIFY(!none.isLoaded());

    QByteArray broken = "<root><section name=\"K\"><name>k</name><name>";
    QBuffer brokenBuffer(&broken);
    brokenBuffer.open(QIODevice::ReadOnly);
    QLanguage partial(&brokenBuffer);
    QVERIFY(!partial.isLoaded());
    // The section was never closed, yet its finished name can be read, so names are stored as they
    // come and not at the end of the section.
    QCOMPARE(partial.namesOf("K"), QStringList{"k"});
}

QString TestEditorStyle::styleAt(const QTextDocument& doc, int block, int position)
{
    const QTextBlock b = doc.findBlockByNumber(block);
    QString found;
    for (const QTextLayout::FormatRange& range : b.layout()->formats()) {
        if (position >= range.start && position < range.start + range.length) {
            for (const QString& name : highlightStyles) {
                if (testStyle.formatFor(name).foreground() == range.format.foreground())
                    found = name;
            }
        }
    }
    return found;
}

void TestEditorStyle::highlightLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "position:style" pairs, "-" for none

    QTest::newRow("include") << "#include <stdio.h>"
                             << "0:Preprocessor 8:Preprocessor 9:String 15:Number 16:String";
    QTest::newRow("quoted include") << "#include \"board.h\"" << "1:Preprocessor 9:String 10:String";
    QTest::newRow("int main") << "int main(void)" << "0:PrimitiveType 4:Function 9:PrimitiveType";
    // The type's colour reaches over the "::", so position 8, the second colon, is Type and the
    // function name starts at 9.
    QTest::newRow("qualified call") << "QString::arg(x)" << "0:Type 8:Type 9:Function 13:-";
    // With a blank before the parenthesis the name is not taken for a function.
    QTest::newRow("blank before parenthesis") << "foo (x)" << "0:- 5:-";
    QTest::newRow("declaration") << "uint32_t value;" << "0:Type 9:-";
    // Same shape as the row above, but with a name of a single letter, and then the type in front
    // of it is not coloured.
    QTest::newRow("short name not declaration") << "uint32_t x;" << "0:-";
    // The last number stays plain: after "0x" only digits, dots and quotes are accepted, and the
    // match cannot end between "1" and "F", where there is no word boundary.
    QTest::newRow("numbers") << "a = 0b101 + 42 + 3.14 + 1'000 + 0x1F;"
                             << "4:Number 12:Number 17:Number 24:Number 32:-";
    // A lone dot between two words meets the number pattern, which accepts dots as well as digits
    // and asks only for a word boundary on both sides.
    QTest::newRow("dot between words") << "a.b" << "0:- 1:Number 2:-";
    QTest::newRow("keyword in string") << "s = \"if\";" << "4:String 5:String";
    QTest::newRow("line comment") << "x = 1; // if x" << "7:Comment 10:Comment";
    QTest::newRow("division") << "a / b" << "2:-";
    // The "//" at position 6 wins over the string around it, while the opening quote at 4 keeps
    // the string colour.
    QTest::newRow("comment in string") << "s = \"a//b\";" << "4:String 6:Comment";
    QTest::newRow("keyword") << "return 0;" << "0:Keyword 7:Number";
}

void TestEditorStyle::highlightLine()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QStringList inBlockZero;
    for (const QString& pair : expected.split(' '))
        inBlockZero << "0:" + pair;
    checkStyles(text, inBlockZero.join(' '));
}

void TestEditorStyle::blockComments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "block:position:style"

    QTest::newRow("across lines") << "/* a\nint x;\n*/ int y;"
                                  << "0:0:Comment 1:0:Comment 1:4:Comment 2:1:Comment 2:3:PrimitiveType";
    // The empty block has no characters to colour but must still pass the open comment on to the
    // block after it.
    QTest::newRow("across an empty line") << "/* a\n\nint x;\n*/ x"
                                          << "2:0:Comment 3:0:Comment 3:3:-";
    // For the highlighter this comment is already closed by its third character, so the "a" at
    // position 4 is plain and the next line starts afresh. The statement splitter reads the same
    // marks as a comment still open.
    QTest::newRow("slash star slash") << "/*/ a\nint x;" << "0:2:Comment 0:4:- 1:0:PrimitiveType";
    QTest::newRow("two comments") << "/* a */ int /* b\nc */ x" << "0:8:PrimitiveType 0:13:Comment 1:0:Comment 1:5:-";
    QTest::newRow("keyword in comment") << "x /* int */" << "0:5:Comment";
}

void TestEditorStyle::blockComments()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    checkStyles(text, expected);
}

// Highlights text with the distinct scheme and checks each "block:position:style"
// ("-" for no style).
void TestEditorStyle::checkStyles(const QString& text, const QString& expected)
{
    testStyle.load(distinctScheme());
    QTextDocument doc;
    doc.documentLayout(); // a document highlights only once it has a layout
    QCXXHighlighter highlighter;
    highlighter.setSyntaxStyle(&testStyle);
    // The highlighter is attached before the text is set, so that setting the text formats the
    // blocks at once. Attaching it to a filled document would put the work off until the event
    // loop runs, and there is none running in here.
    highlighter.setDocument(&doc);
    doc.setPlainText(text);
    for (const QString& triple : expected.split(' ')) {
        const QStringList parts = triple.split(':');
        QString style = parts.at(2);
        if (style == "-")
            style.clear();
        // On a mismatch QVERIFY2 returns from this function, so the first wrong position is
        // reported and the rest are skipped. The callers do nothing after this call, so they need
        // no check of their own.
        QVERIFY2(styleAt(doc, parts.at(0).toInt(), parts.at(1).toInt()) == style,
                 qPrintable(QString("%1: %2 instead of %3")
                                .arg(triple, styleAt(doc, parts.at(0).toInt(), parts.at(1).toInt()), style)));
    }
}

void TestEditorStyle::keystrokeRehighlightsChangedBlocksOnly()
{
    testStyle.load(distinctScheme());
    QStringList lines;
    // Each round adds a code line and an empty one, giving 2000 blocks with code in the even ones.
    for (int i = 0; i < 1000; ++i)
        lines << QString("int value%1 = %1; // line").arg(i) << QString();
    QTextDocument doc;
    doc.documentLayout();
    CountingHighlighter highlighter;
    highlighter.setSyntaxStyle(&testStyle);
    highlighter.setDocument(&doc);
    doc.setPlainText(lines.join('\n'));

    // Block 1000 is the line for value500, and the cursor stands at its start.
    QTextCursor cursor(doc.findBlockByNumber(1000));
    highlighter.calls = 0;
    cursor.insertText("x");
    // The extra letter does not change the state the block hands on, so the highlighter stops
    // after this one block.
    QCOMPARE(highlighter.calls, 1);

    // Opening a comment changes the state of every block after it.
    highlighter.calls = 0;
    cursor.insertText("/*");
    // Blocks 1000 to 1999 are now inside the comment, which makes 1000 calls; the blocks before
    // the edit are not touched.
    QCOMPARE(highlighter.calls, 1000);
    // 1998 is the last block with text. Block 1999 is empty and has no position to look at.
    QCOMPARE(styleAt(doc, 1998, 0), QString("Comment"));
}

void TestEditorStyle::scannersMatchTheirPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    // Index into the array of functions in the test itself, so the rows and that array must keep
    // the same order.
    QTest::addColumn<int>("scanner");
    QTest::newRow("numbers") << "(\\b(0b|0x){0,1}[\\d.']+\\b)" << 0;
    QTest::newRow("strings") << "(\"[^\n\"]*\")" << 1;
    QTest::newRow("preprocessor") << "(#[a-zA-Z_]+)" << 2;
    QTest::newRow("line comments") << "(//[^\n]*)" << 3;
}

// The hand-written scanners against their regular expressions on many random
// texts made of the characters that matter to them.
void TestEditorStyle::scannersMatchTheirPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(int, scanner);
    using Scanner = void (*)(const QString&, QVector<HighlightScan::Span>&);
    const Scanner scanners[] = {HighlightScan::numbers, HighlightScan::strings,
                                HighlightScan::preprocessorWords, HighlightScan::lineComments};
    const QRegularExpression re(pattern);
    // Contains a letter and a digit from outside ASCII. Without the Unicode option the patterns
    // match neither as a word character or digit, so a scanner relying on QChar::isDigit or
    // isLetter would differ here.
    const QString alphabet = QStringLiteral("0bx19.'_aZz #/\"\n -\u00e9\u0663");
    // The fixed seed makes each run produce the same texts, so a failure can be repeated.
    QRandomGenerator random(1234);
    for (int sample = 0; sample < 20000; ++sample) {
        QString text;
        // The bound is exclusive, so lengths run from 0 to 15 and empty texts are tried as well.
        const int length = random.bounded(16);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));
        QVector<HighlightScan::Span> expected;
        QRegularExpressionMatchIterator it = re.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            expected.append({int(m.capturedStart()), int(m.capturedLength())});
        }
        QVector<HighlightScan::Span> actual;
        // The scanner gets an empty list and has to fill it with the same spans in the same order
        // as the pattern, since the vectors are compared element by element.
        scanners[scanner](text, actual);
        QVERIFY2(actual == expected, qPrintable("text: " + text));
    }
}

// Text documents need fonts for their layout, so this test needs a GUI application, unlike the
// splitter's.
QTEST_MAIN(TestEditorStyle)
#include "test_editorstyle.moc"
