#ifndef QCXXHIGHLIGHTER_H
#define QCXXHIGHLIGHTER_H

#include <QHash>
#include <QRegularExpression>
#include <QVector>

#include "highlightscan.h"
#include "qstylesyntaxhighlighter.h"

struct HighlightRule
{
    QRegularExpression pattern;
    QString formatName;
};

// Highlighter for C, headers and assembly sources: the keyword lists of
// ":/languages/cpp.xml", numbers, strings, preprocessor words, comments,
// includes, calls and simple declarations.
class QCXXHighlighter : public QStyleSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit QCXXHighlighter(QTextDocument* document = nullptr);

protected:
    void highlightBlock(const QString& text) override;

private:
    int styleId(const QString& styleName);
    void applyFormat(int start, int length, int id);
    void flushFormats();
    void applyWordStyles(const QString& text);
    // Characters without which some patterns cannot match, found in one pass.
    enum CharacterHint {
        HasNumberCharacter = 1, HasQuote = 2, HasHash = 4, HasSlash = 8,
        HasParenthesis = 16, HasDeclarationEnd = 32
    };
    static int characterHints(const QString& text);

    QVector<HighlightRule> highlightRules;
    // The list's rules as matched by pattern: none when its words are looked
    // up in wordStyles. The built-in rules run through HighlightScan.
    QVector<HighlightRule> matchRules;
    QHash<QString, int> wordStyles;  // the list's words when all are plain: word -> style id
    QVector<int> matchStyleIds;
    QVector<int> builtInStyleIds;    // of the four built-in rules, in their order
    QVector<HighlightScan::Span> spans;
    QStringList styleNames;      // style id -> style name; id 0 is no style
    QVector<int> charStyles;     // the style id of each character of the block
    int idPreprocessor = 0;
    int idString = 0;
    int idType = 0;
    int idFunction = 0;
    int idComment = 0;
    QRegularExpression includePattern;
    QRegularExpression functionPattern;
    QRegularExpression declarationPattern;
    QRegularExpression commentStartPattern;
    QRegularExpression commentEndPattern;
};

#endif // QCXXHIGHLIGHTER_H
