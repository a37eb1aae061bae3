#ifndef QCXXHIGHLIGHTER_H
#define QCXXHIGHLIGHTER_H

#include <QRegularExpression>
#include <QVector>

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
    void applyFormat(int start, int length, const QString& styleName);

    QVector<HighlightRule> highlightRules;
    QRegularExpression includePattern;
    QRegularExpression functionPattern;
    QRegularExpression declarationPattern;
    QRegularExpression commentStartPattern;
    QRegularExpression commentEndPattern;
};

#endif // QCXXHIGHLIGHTER_H
