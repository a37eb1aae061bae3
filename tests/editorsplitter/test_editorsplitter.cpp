/*
 * Checks StatementSplitter, which turns the lines of a C source into one line for each statement,
 * with comments removed and blanks made regular. Most of the cases are rows of a table: split_data
 * supplies source and expected statements, and split runs once for each row, passing the lines as
 * a temporary, as a list the caller keeps and as a list given away. The remaining tests cover the
 * error list, the line number kept for each statement, and the comment stripper, which carries its
 * "inside a block comment" state from one call to the next.
 */
#include <QtTest>

#include "statementsplitter.h"

// Source lines and statement lines are written with "|" between lines; "~"
// marks an empty entry.
class TestEditorSplitter : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void unterminatedBlockReportsError();
    void statementsKeepTheirFirstLine();
    void stripComments_data();
    void stripComments();
};

// Turns the table notation into a list. Empty text has to be handled first, because QString::split
// would give one empty entry for it, while the tables mean no lines at all; a single empty line is
// written "~".
static QStringList lines(const QString& text)
{
    if (text.isEmpty())
        return {};
    QStringList result = text.split('|');
    for (QString& line : result) {
        if (line == "~")
            line.clear();
    }
    return result;
}

void TestEditorSplitter::split_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("statements");

    // Worked examples.
    QTest::newRow("declarations and comment") << "int  a=b-1; int c;  // two" << "int a = b - 1;|int c;";
    // A brace on a line of its own joins the head before it, while the closing brace stays a
    // statement by itself and gets no semicolon.
    QTest::newRow("function head and brace") << "void f(int x)|{|x += 2;|}" << "void f(int x) {|x + = 2;|}";
    QTest::newRow("typedef struct joined")
        << "typedef struct {|  int a;   /* first */|  char *p;|} pair_t;"
        << "typedef struct { int a; char *p; } pair_t;";
    QTest::newRow("continued define") << "#define SUM(a,b) \\|    ((a)+(b))" << "#define SUM(a,b) ((a)+(b))";
    QTest::newRow("for kept whole") << "for (i = 0; i < 8; i++) {" << "for (i = 0; i < 8; i++) {";
    QTest::newRow("equality split") << "if (a==b)|x = 1;" << "if (a = = b)|x = 1;";
    QTest::newRow("block comment over lines") << "x = 1; /* a|b */ y = 2;" << "x = 1;|y = 2;";
    // Empty expected text means an empty list: a line left blank once its comments are gone must
    // not yield an empty statement.
    QTest::newRow("two comments") << "/* a */ /* b */" << "";
    QTest::newRow("struct without typedef") << "struct S|{|int a;|};" << "struct S {|int a;|};";
    QTest::newRow("unterminated enum") << "typedef enum {|A,|B" << "typedef enum { A, B";

    // Edge cases.
    QTest::newRow("empty file") << "" << "";
    QTest::newRow("comments only") << "// one|/* two|three */" << "";
    // Two rules in one row: nothing is produced between the two semicolons, and the unfinished "b"
    // at the end gets one added.
    QTest::newRow("empty statements dropped") << "a;;b" << "a;|b;";
    QTest::newRow("last piece gets semicolon") << "x = 1; y = 2" << "x = 1;|y = 2;";
    QTest::newRow("for word in text") << "printf(\"for all\"); x = 1;" << "printf(\"for all\");|x = 1;";
    // The semicolons inside the parentheses do not split the head, although the first "=" still
    // gets its blanks. The row above guards the opposite case, where the word stands in a string
    // and must not keep the rest of the line together.
    QTest::newRow("for without blank kept whole") << "for(i=0;i<n;i++)" << "for(i = 0;i<n;i++)";
    // A typedef without a brace ends at its semicolon and must not swallow the lines after it. A
    // struct without typedef is split even when written on one line, so "};" becomes a statement
    // of its own.
    QTest::newRow("typedef of a tag on one line")
        << "typedef struct node node_t;|int a;|struct x { int b; };"
        << "typedef struct node node_t;|int a;|struct x { int b;|};";
    QTest::newRow("block end followed by line comment")
        << "typedef struct {|int a;|} s_t; // c|int b;"
        << "typedef struct { int a; } s_t;|int b;";
    QTest::newRow("typedef of plain type") << "typedef unsigned int u32;" << "typedef unsigned int u32;";
    QTest::newRow("backslash on last line") << "#define A 1 \\" << "#define A 1";
    QTest::newRow("slash star slash opens a comment") << "a = 1; /*/ b = 2;|*/ c = 3;" << "a = 1;|c = 3;";
    QTest::newRow("comment marks in a string") << "s = \"http://x/*\"; // c" << "s = \"http://x/*\";";
    QTest::newRow("semicolon in string") << "printf(\"a;b\"); c = '; ';" << "printf(\"a;b\");|c = '; ';";
    QTest::newRow("function head last") << "int main(void)" << "int main(void)";
    // "=" and "-" are given blanks one character at a time, which pulls "+=", "->", "--" and "<="
    // apart; "-=" and "/=" stay whole. The star of "char *p" is left where it is.
    QTest::newRow("operators") << "a+=1; a*=2; p->n = -1; i--; a<=b; a-=1; a/=2; char *p;"
                               << "a+ = 1;|a* = 2;|p - >n = - 1;|i - -;|a< = b;|a -= 1;|a /= 2;|char *p;";
    // Preprocessor lines end without an added semicolon. The minus is spaced as in ordinary code,
    // but the quoted path keeps its slash as written.
    QTest::newRow("define negative and include path")
        << "#define M -1|#include \"sub/x.h\"" << "#define M - 1|#include \"sub/x.h\"";
    QTest::newRow("tabs collapse") << "\tint\t\tx ;" << "int x;";
    QTest::newRow("union and enum typedefs")
        << "typedef union|{|int a;|} u_t;|typedef enum { A, B } e_t;"
        << "typedef union { int a; } u_t;|typedef enum { A, B } e_t;";
    // The literal holds a dash, an equals sign, two blanks, braces and a slash, each of which
    // could be respaced or split on outside quotes.
    QTest::newRow("string literal kept as written")
        << "char banner[] = \"temp-sensor=on  {x}/2\";" << "char banner[] = \"temp-sensor=on  {x}/2\";";
    QTest::newRow("declaration over lines")
        << "int a = 1,|    b = 2;|static unsigned short|    gc;" << "int a = 1, b = 2;|static unsigned short gc;";
    QTest::newRow("function head over lines")
        << "static int|__attribute__((noinline))|get(int target,|    int budget)|{|return 0;|}"
        << "static int __attribute__((noinline)) get(int target, int budget) {|return 0;|}";
    QTest::newRow("condition over lines") << "if (a &&|    b)|{|x = 1;|}" << "if (a && b) {|x = 1;|}";
    // The first typedef must leave no state behind, or the block that follows would not be
    // collected as a typedef and "int after;" could be drawn into it.
    QTest::newRow("typedef of a tag then a block typedef")
        << "typedef struct point point_t;|typedef struct|{|int a;|} s_t;|int after;"
        << "typedef struct point point_t;|typedef struct { int a; } s_t;|int after;";
    // The brace left over after "y = 1;" counts as the last piece of its line and gets a
    // semicolon, unlike a "}" that has the line to itself.
    QTest::newRow("head then brace with code") << "if (x)|{ y = 1; }" << "if (x) {|y = 1;|};";

    // A statement read over many lines is judged by what its lines added, as
    // the whole text would judge it.
    QTest::newRow("continuation over a blank line") << "#define A 1 \\|   \\|2" << "#define A 1 2";
    QTest::newRow("comments between statements")
        << "a = 1; /* x */ b = 2; /* y */ c = 3; // z" << "a = 1;|b = 2;|c = 3;";
    // The line that opens the table ends at its brace; the rows after it are joined until the
    // closing brace, giving "1, 2, 3, 4".
    QTest::newRow("table rows") << "const char t[] = {|1, 2,|3, 4|};" << "const char t[] = {|1, 2, 3, 4|};";
    // The semicolon and the parenthesis are inside quotes on the first line, so they must neither
    // end the statement nor count as an open group while the second line is read.
    QTest::newRow("literal in a continued statement")
        << "x = \"a;b(\" +|  \"c\";" << "x = \"a;b(\" + \"c\";";
    QTest::newRow("declaration over attribute lines")
        << "static int table|__attribute__((used))|__attribute__((section(\".x\")))|;"
        << "static int table __attribute__((used)) __attribute__((section(\".x\")));";
    // The attribute's parentheses close on a later line than they open, so nesting has to be
    // carried over lines before the function head can be recognised.
    QTest::newRow("attribute over lines before a head")
        << "static int|__attribute__((aligned(4),|section(\"a\")))|get(int t)|{|return t;|}"
        << "static int __attribute__((aligned(4), section(\"a\"))) get(int t) {|return t;|}";
    QTest::newRow("attribute word without a group") << "int __attribute__|x;" << "int __attribute__ x;";
    // Without a type before it, the attribute must not be taken for the start of a declaration and
    // pull in "x = 1;".
    QTest::newRow("attribute alone is no declaration") << "__attribute__((used))|x = 1;"
                                                       << "__attribute__((used))|x = 1;";
    QTest::newRow("typedef struct after a word of its own")
        << "typedef volatile|struct s|{|int a;|} s_t;" << "typedef volatile struct s { int a; } s_t;";
    // The two lines stay apart because a declaration cannot begin with a digit, whereas "int a =
    // 1," in an earlier row is joined with its next line.
    QTest::newRow("number first is no declaration") << "1 x|y;" << "1 x|y;";
}

void TestEditorSplitter::split()
{
    QFETCH(QString, source);
    QFETCH(QString, statements);
    const QStringList result = StatementSplitter::split(lines(source));
    QCOMPARE(result, lines(statements));
    // An editor keeps its file's statement lines: a large header's would
    // hold their spare room for as long as its tab is open.
    for (const QString& statement : result)
        QVERIFY2(statement.capacity() == statement.size(), qPrintable(statement));
    // Lines handed over are let go as they are read; lines the caller keeps
    // give the same statements and stay as they were.
    const QStringList kept = lines(source);
    // The const list cannot be moved from, so this call covers the path that has to leave the
    // caller's lines alone; the next comparison checks that it did.
    QCOMPARE(StatementSplitter::split(kept), result);
    QCOMPARE(kept, lines(source));
    QStringList handed = lines(source);
    QCOMPARE(StatementSplitter::split(std::move(handed)), result);
    // qAsConst keeps the loop from detaching the list. isNull asks for more than isEmpty would, as
    // a line that is merely empty may still hold its buffer.
    for (const QString& line : qAsConst(handed))
        QVERIFY2(line.isNull(), qPrintable(line));
}

void TestEditorSplitter::unterminatedBlockReportsError()
{
    QStringList errors;
    const QStringList result = StatementSplitter::split(lines("typedef enum {|A,|B"), &errors);
    // What was collected before the text ran out is still returned as a statement, besides being
    // reported.
    QCOMPARE(result, QStringList{"typedef enum { A, B"});
    // The message is the collected statement followed by fixed words, compared letter by letter.
    QCOMPARE(errors, QStringList{"typedef enum { A, B stuct missing end }"});

    // The same list serves both calls, so it has to be emptied before its emptiness can prove
    // anything about the second.
    errors.clear();
    StatementSplitter::split(lines("typedef struct {|int a;|} t;"), &errors);
    QVERIFY(errors.isEmpty());
}

void TestEditorSplitter::statementsKeepTheirFirstLine()
{
    QVector<int> numbers;
    // Seven lines give five statements. The error list may be left out by passing nullptr, while
    // the numbers list is filled in step with the result.
    const QStringList result = StatementSplitter::split(
        lines("int a = 1,|  b = 2;|#if X|static int|f(int x)|{|  return x; }"), nullptr, &numbers);
    QCOMPARE(result, (QStringList{"int a = 1, b = 2;", "#if X", "static int f(int x) {", "return x;", "};"}));
    QCOMPARE(numbers, (QVector<int>{1, 3, 4, 7, 7}));
}

void TestEditorSplitter::stripComments_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("inBlock");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("inBlockAfter");
    // The expected return value. It is true in the rows where a block comment was closed, since
    // the rest of the line may hold another comment and has to be scanned again.
    QTest::addColumn<bool>("more");

    QTest::newRow("no comment") << "a = 1;" << false << "a = 1;" << false << false;
    QTest::newRow("line comment") << "a; // x /* y" << false << "a; " << false << false;
    QTest::newRow("block closed") << "a /* x */ b" << false << "a  b" << false << true;
    QTest::newRow("block opened") << "a /* x" << false << "a " << true << false;
    QTest::newRow("close before open") << "x */ a /* y" << false << "x */ a " << true << false;
    QTest::newRow("inside, closed") << "x */ b" << true << " b" << false << true;
    QTest::newRow("inside, open") << "x y" << true << "" << true << false;
    // One call removes one block comment, so the line comment is still there and true asks for
    // another call. The blanks on both sides of the removed part remain, hence two in a row.
    QTest::newRow("block before line comment") << "a /* x */ // y" << false << "a  // y" << false << true;
}

void TestEditorSplitter::stripComments()
{
    QFETCH(QString, line);
    QFETCH(bool, inBlock);
    QFETCH(QString, after);
    QFETCH(bool, inBlockAfter);
    QFETCH(bool, more);
    // The call changes both line and inBlock in place, so it has to come before the comparisons of
    // these two.
    QCOMPARE(StatementSplitter::stripComments(line, inBlock), more);
    QCOMPARE(line, after);
    QCOMPARE(inBlock, inBlockAfter);
}

// Only strings and lists are handled here, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestEditorSplitter)
#include "test_editorsplitter.moc"
