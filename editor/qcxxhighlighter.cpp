/*
 * Colours C++ source one text block at a time and carries open block comments from block to block.
 * The constructor turns the names of a language resource into a word table or, failing that, a
 * list of patterns, and gives each style a small integer id. For each block, the passes write
 * these ids into one shared array with a slot per character, each pass overwriting the earlier
 * ones, so their order sets the precedence. Only at the end are runs of equal ids turned into real
 * formats.
 */
#include "qcxxhighlighter.h"

#include <QFile>

#include "highlightscan.h"
#include "qlanguage.h"
#include "qsyntaxstyle.h"

void ensureEditorResources();

QCXXHighlighter::QCXXHighlighter(QTextDocument* document)
    : QStyleSyntaxHighlighter(document),
      includePattern(QStringLiteral("(#include\\s+([<\"][a-zA-Z0-9*._]+[\">]))")),
      functionPattern(QStringLiteral("(\\b([A-Za-z0-9_]+(?:\\s+|::))*([A-Za-z0-9_]+)(?=\\())")),
      declarationPattern(QStringLiteral("(\\b([A-Za-z0-9_]+)\\s+[A-Za-z]{1}[A-Za-z0-9_]+\\s*[;=])")),
      commentStartPattern(QStringLiteral("(/\\*)")),
      commentEndPattern(QStringLiteral("(\\*/)"))
{
    // These ids are assigned before the resource is read, so the include, function, declaration
    // and block comment passes have their styles even when the constructor returns early.
    styleNames << QString(); // id 0: no style
    idPreprocessor = styleId("Preprocessor");
    idString = styleId("String");
    idType = styleId("Type");
    idFunction = styleId("Function");
    idComment = styleId("Comment");
    ensureEditorResources();
    QFile file(":/languages/cpp.xml");
    // On this return, or the one after a failed load, the word table, the pattern list and the
    // built-in ids stay empty, and highlightBlock skips the passes that depend on them.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QLanguage language(&file);
    if (!language.isLoaded())
        return;
    // When every name of the list is a plain word, a name's rule matches
    // exactly where a whole run of word characters equals the name; such runs
    // are looked up in a table instead of scanning the text once per name.
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9_]+$"));
    bool allPlain = true;
    for (const QString& section : language.sections()) {
        const int id = styleId(section);
        for (const QString& name : language.namesOf(section)) {
            highlightRules.append({QRegularExpression(QStringLiteral("(\\b%1\\b)").arg(name)), section});
            allPlain = allPlain && plainWord.match(name).hasMatch();
            wordStyles.insert(name, id);   // a later rule of the same word wins
        }
    }
    // One name that is not a plain word moves the whole list to pattern matching, which keeps the
    // rules in list order. The copy is taken before the built-in rules are appended, because
    // highlightBlock runs those through its scanners.
    if (!allPlain) {
        wordStyles.clear();
        matchRules = highlightRules;
    }
    const QVector<HighlightRule> builtIn = {
        {QRegularExpression(QStringLiteral("(\\b(0b|0x){0,1}[\\d.']+\\b)")), "Number"},
        {QRegularExpression(QStringLiteral("(\"[^\n\"]*\")")), "String"},
        {QRegularExpression(QStringLiteral("(#[a-zA-Z_]+)")), "Preprocessor"},
        {QRegularExpression(QStringLiteral("(//[^\n]*)")), "Comment"},
    };
    highlightRules += builtIn;
    // The ids are stored in the order of builtIn: number, string, preprocessor, comment. The
    // scanner and hint arrays in highlightBlock are indexed in step with this list, so all of them
    // must change together.
    for (const HighlightRule& rule : builtIn)
        builtInStyleIds.append(styleId(rule.formatName));
    for (HighlightRule& rule : matchRules) {
        rule.pattern.optimize();
        matchStyleIds.append(styleId(rule.formatName));
    }
    for (QRegularExpression* p : {&includePattern, &functionPattern, &declarationPattern,
                                  &commentStartPattern, &commentEndPattern})
        p->optimize();
}

// An id is the name's index in styleNames. An unknown name is appended, so ids stay valid as long
// as entries are never removed or reordered.
int QCXXHighlighter::styleId(const QString& styleName)
{
    int id = styleNames.indexOf(styleName);
    if (id < 0) {
        styleNames.append(styleName);
        id = styleNames.size() - 1;
    }
    return id;
}

// Records the style in charStyles only; the document is untouched until flushFormats. A capture
// group that took no part in a match reports start -1 and is dropped here, and the end is clipped
// to the block's length.
void QCXXHighlighter::applyFormat(int start, int length, int id)
{
    if (start < 0 || length <= 0)
        return;
    const int end = qMin(start + length, charStyles.size());
    for (int i = start; i < end; ++i)
        charStyles[i] = id;
}

// Gives each run of characters of one style its format: the same result as
// formatting every match in turn (the last one wins), one format per run.
void QCXXHighlighter::flushFormats()
{
    // Without a syntax style nothing is coloured, but highlightBlock has already set the block
    // state by then.
    QSyntaxStyle* style = syntaxStyle();
    if (!style)
        return;
    QVector<QTextCharFormat> formats(styleNames.size());
    QVector<bool> fetched(styleNames.size(), false);
    const int n = charStyles.size();
    for (int i = 0; i < n;) {
        const int id = charStyles.at(i);
        int j = i + 1;
        while (j < n && charStyles.at(j) == id)
            ++j;
        // Id 0 leaves the run unformatted. With ids 0 0 3 3 3 0, the only call is setFormat(2, 3,
        // ...), and each style is looked up at most once per block.
        if (id > 0) {
            if (!fetched.at(id)) {
                formats[id] = style->formatFor(styleNames.at(id));
                fetched[id] = true;
            }
            setFormat(i, j - i, formats.at(id));
        }
        i = j;
    }
}

void QCXXHighlighter::applyWordStyles(const QString& text)
{
    const int n = text.size();
    const QChar* data = text.constData();
    auto isWord = [](QChar ch) {
        const ushort u = ch.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
    };
    for (int i = 0; i < n;) {
        if (!isWord(data[i])) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < n && isWord(data[j]))
            ++j;
        // fromRawData wraps the characters without copying them, which is fine because the key is
        // used only for this lookup while text is alive. The whole run must match: "int" is found
        // in "int x" but not in "print".
        const auto found = wordStyles.constFind(QString::fromRawData(data + i, j - i));
        if (found != wordStyles.constEnd())
            applyFormat(i, j - i, found.value());
        i = j;
    }
}

// Collects in one pass which marker characters the block holds, so that highlightBlock can skip
// passes that cannot match. A pass that starts to depend on another character needs it added here.
int QCXXHighlighter::characterHints(const QString& text)
{
    int hints = 0;
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
        case '.': case '\'':
            hints |= HasNumberCharacter;
            break;
        case '"': hints |= HasQuote; break;
        case '#': hints |= HasHash; break;
        case '/': hints |= HasSlash; break;
        case '(': hints |= HasParenthesis; break;
        case ';': case '=': hints |= HasDeclarationEnd; break;
        default: break;
        }
    }
    return hints;
}

void QCXXHighlighter::highlightBlock(const QString& text)
{
    if (skipUnreachedBlock())
        return;
    if (text.isEmpty()) {
        // An empty line carries an open block comment on to the next line.
        setCurrentBlockState(previousBlockState() == 1 ? 1 : 0);
        return;
    }

    // Resizes the array to this block and clears what the previous block left in it.
    charStyles.fill(0, text.size());
    const int hints = characterHints(text);
    QRegularExpressionMatchIterator it;
    if ((hints & HasHash) && text.contains(QLatin1String("#include"))) {
        it = includePattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            applyFormat(m.capturedStart(), m.capturedLength(), idPreprocessor);
            applyFormat(m.capturedStart(2), m.capturedLength(2), idString);
        }
    }

    // For "return foo(1)" the match is "return foo": all of it gets the type style, then group 3,
    // "foo", gets the function style. The word pass below can still recolour "return" if the
    // language lists it.
    if (hints & HasParenthesis) {
        it = functionPattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            applyFormat(m.capturedStart(), m.capturedLength(), idType);
            applyFormat(m.capturedStart(3), m.capturedLength(3), idFunction);
        }
    }

    // Only group 2 is coloured: in "Foo bar;" that is "Foo".
    if (hints & HasDeclarationEnd) {
        it = declarationPattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            applyFormat(m.capturedStart(2), m.capturedLength(2), idType);
        }
    }

    if (!wordStyles.isEmpty())
        applyWordStyles(text);

    for (int i = 0; i < matchRules.size(); ++i) {
        it = matchRules.at(i).pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            applyFormat(m.capturedStart(), m.capturedLength(), matchStyleIds.at(i));
        }
    }

    // The built-in rules: numbers, strings, preprocessor words, line comments.
    if (!builtInStyleIds.isEmpty()) {
        using Scanner = void (*)(const QString&, QVector<HighlightScan::Span>&);
        static const Scanner scanners[] = {HighlightScan::numbers, HighlightScan::strings,
                                           HighlightScan::preprocessorWords, HighlightScan::lineComments};
        static const int needs[] = {HasNumberCharacter, HasQuote, HasHash, HasSlash};
        for (int i = 0; i < 4; ++i) {
            if (!(hints & needs[i]))
                continue;
            spans.clear();
            scanners[i](text, spans);
            for (const HighlightScan::Span& span : qAsConst(spans))
                applyFormat(span.start, span.length, builtInStyleIds.at(i));
        }
    }

    // Block comments: state 1 marks a block that ends inside an open comment.
    setCurrentBlockState(0);
    // A comment left open by the previous block starts at 0 here, without needing a slash hint,
    // since the block may hold no slash at all.
    int start = 0;
    // The two comment patterns are plain texts: searched as such.
    if (previousBlockState() != 1)
        start = (hints & HasSlash) ? text.indexOf(QLatin1String("/*")) : -1;
    while (start >= 0) {
        const int end = text.indexOf(QLatin1String("*/"), start);
        int length;
        if (end < 0) {
            setCurrentBlockState(1);
            length = text.length() - start;
        } else {
            length = end + 2 - start;
        }
        applyFormat(start, length, idComment);
        start = text.indexOf(QLatin1String("/*"), start + length);
    }
    flushFormats();
}
