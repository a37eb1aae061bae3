#include "qcxxhighlighter.h"

#include <QFile>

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
    ensureEditorResources();
    QFile file(":/languages/cpp.xml");
    if (!file.open(QIODevice::ReadOnly))
        return;
    QLanguage language(&file);
    if (!language.isLoaded())
        return;
    for (const QString& section : language.sections()) {
        for (const QString& name : language.namesOf(section))
            highlightRules.append({QRegularExpression(QStringLiteral("(\\b%1\\b)").arg(name)), section});
    }
    highlightRules.append({QRegularExpression(QStringLiteral("(\\b(0b|0x){0,1}[\\d.']+\\b)")), "Number"});
    highlightRules.append({QRegularExpression(QStringLiteral("(\"[^\n\"]*\")")), "String"});
    highlightRules.append({QRegularExpression(QStringLiteral("(#[a-zA-Z_]+)")), "Preprocessor"});
    highlightRules.append({QRegularExpression(QStringLiteral("(//[^\n]*)")), "Comment"});
    for (HighlightRule& rule : highlightRules)
        rule.pattern.optimize();
    for (QRegularExpression* p : {&includePattern, &functionPattern, &declarationPattern,
                                  &commentStartPattern, &commentEndPattern})
        p->optimize();
}

void QCXXHighlighter::applyFormat(int start, int length, const QString& styleName)
{
    if (QSyntaxStyle* style = syntaxStyle())
        setFormat(start, length, style->formatFor(styleName));
}

void QCXXHighlighter::highlightBlock(const QString& text)
{
    if (text.isEmpty()) {
        // An empty line carries an open block comment on to the next line.
        setCurrentBlockState(previousBlockState() == 1 ? 1 : 0);
        return;
    }

    QRegularExpressionMatchIterator it = includePattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        applyFormat(m.capturedStart(), m.capturedLength(), "Preprocessor");
        applyFormat(m.capturedStart(2), m.capturedLength(2), "String");
    }

    it = functionPattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        applyFormat(m.capturedStart(), m.capturedLength(), "Type");
        applyFormat(m.capturedStart(3), m.capturedLength(3), "Function");
    }

    it = declarationPattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        applyFormat(m.capturedStart(2), m.capturedLength(2), "Type");
    }

    for (const HighlightRule& rule : qAsConst(highlightRules)) {
        it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            applyFormat(m.capturedStart(), m.capturedLength(), rule.formatName);
        }
    }

    // Block comments: state 1 marks a block that ends inside an open comment.
    setCurrentBlockState(0);
    int start = 0;
    if (previousBlockState() != 1) {
        const QRegularExpressionMatch m = commentStartPattern.match(text);
        if (!m.hasMatch())
            return;
        start = m.capturedStart();
    }
    while (start >= 0) {
        const QRegularExpressionMatch end = commentEndPattern.match(text, start);
        int length;
        if (!end.hasMatch()) {
            setCurrentBlockState(1);
            length = text.length() - start;
        } else {
            length = end.capturedEnd() - start;
        }
        applyFormat(start, length, "Comment");
        const QRegularExpressionMatch next = commentStartPattern.match(text, start + length);
        start = next.hasMatch() ? next.capturedStart() : -1;
    }
}
