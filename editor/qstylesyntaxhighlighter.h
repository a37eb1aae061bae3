#ifndef QSTYLESYNTAXHIGHLIGHTER_H
#define QSTYLESYNTAXHIGHLIGHTER_H

#include <QSyntaxHighlighter>

#include <functional>

class QSyntaxStyle;
class QTimer;

// Highlighter base that takes its formats from a style scheme.
class QStyleSyntaxHighlighter : public QSyntaxHighlighter
{
public:
    explicit QStyleSyntaxHighlighter(QTextDocument* document = nullptr);

    // Stores the scheme; does not re-highlight.
    void setSyntaxStyle(QSyntaxStyle* style);
    QSyntaxStyle* syntaxStyle() const;

    // Attaches to document with its highlighting left to later turns of the
    // event loop: text set from now on is highlighted from its first block
    // on, a slice at a time, the first slice at once. Edits meanwhile are
    // highlighted as usual up to the blocks not reached yet.
    void attachInSlices(QTextDocument* document);
    // After attachInSlices: fill puts a text into the document with no pass
    // of the highlighter over its blocks (a pass that only marks each block
    // as not reached costs a large text a quarter of its setting); the slices
    // then colour it from its top, or from fromBlock when fill adds to the
    // document from there (that block included).
    void fillUnreached(const std::function<void()>& fill, int fromBlock = 0);
    bool isHighlightingInSlices() const;
    // Highlights the next slice of about budgetMs; false when all are done.
    bool highlightSlice(int budgetMs = 8);

protected:
    // In highlightBlock: true (the block marked as not highlighted yet) for a
    // block the slices have not reached; the block is then left as it is.
    bool skipUnreachedBlock();

private:
    void noteChange(int position);

    QSyntaxStyle* m_style;
    QTimer* m_slices = nullptr;
    int m_deferFrom = -1;     // blocks from this number wait for a slice; -1: none
    bool m_inSlice = false;
};

#endif // QSTYLESYNTAXHIGHLIGHTER_H
