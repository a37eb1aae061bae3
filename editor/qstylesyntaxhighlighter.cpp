#include "qstylesyntaxhighlighter.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {
// The state of a block no slice has highlighted yet (a block no highlight
// has reached at all has -1).
const int unreachedState = -2;
// Blocks highlighted between two looks at the clock.
const int sliceBlocks = 64;
} // namespace

QStyleSyntaxHighlighter::QStyleSyntaxHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), m_style(nullptr)
{
}

void QStyleSyntaxHighlighter::setSyntaxStyle(QSyntaxStyle* style)
{
    m_style = style;
}

QSyntaxStyle* QStyleSyntaxHighlighter::syntaxStyle() const
{
    return m_style;
}

void QStyleSyntaxHighlighter::attachInSlices(QTextDocument* doc)
{
    if (!m_slices) {
        m_slices = new QTimer(this);
        m_slices->setInterval(0);
        QObject::connect(m_slices, &QTimer::timeout, this, [this] {
            if (!highlightSlice())
                m_slices->stop();
        });
    }
    if (doc == document()) {
        // Attached already (a text read again): the text about to be
        // replaced is not coloured again, nor further; its blocks count as
        // reached.
        m_deferFrom = doc->blockCount();
        m_slices->stop();
        QObject::disconnect(doc, &QTextDocument::contentsChange, this, nullptr);
        QObject::connect(doc, SIGNAL(contentsChange(int, int, int)), this, SLOT(_q_reformatBlocks(int, int, int)));
    } else {
        setDocument(doc);
        // Ends the whole-document pass setDocument asks for, so that the
        // changes to come are highlighted at once, up to the unreached blocks.
        m_deferFrom = -1;
        rehighlight();
        m_deferFrom = doc->blockCount();
    }
    // After the highlighter's own handler: a change's blocks are looked at
    // again from where it begins.
    QObject::connect(doc, &QTextDocument::contentsChange, this,
                     [this](int position, int, int) { noteChange(position); });
}

void QStyleSyntaxHighlighter::fillUnreached(const std::function<void()>& fill, int fromBlock)
{
    QTextDocument* doc = document();
    // Not attached in slices (the slices may all be done since).
    if (!m_slices || !doc) {
        fill();
        return;
    }
    // The highlighter's own handler and the note of changes are taken off
    // the document meanwhile and put back in their order. A block no
    // highlight has reached keeps the state -1 (a highlighted one has 0 or 1).
    QObject::disconnect(doc, &QTextDocument::contentsChange, this, nullptr);
    fill();
    QObject::connect(doc, SIGNAL(contentsChange(int, int, int)), this, SLOT(_q_reformatBlocks(int, int, int)));
    QObject::connect(doc, &QTextDocument::contentsChange, this, [this](int position, int, int) { noteChange(position); });
    // The block the fill went on from holds more text now: coloured again.
    QTextBlock from = doc->findBlockByNumber(fromBlock);
    if (from.isValid())
        from.setUserState(unreachedState);
    m_deferFrom = m_deferFrom < 0 ? fromBlock : qMin(m_deferFrom, fromBlock);
    m_slices->start();
}

bool QStyleSyntaxHighlighter::isHighlightingInSlices() const
{
    return m_deferFrom >= 0;
}

void QStyleSyntaxHighlighter::noteChange(int position)
{
    if (m_deferFrom < 0 || m_inSlice || !document())
        return;
    m_deferFrom = qMin(m_deferFrom, document()->findBlock(position).blockNumber() + 1);
    m_deferFrom = qMax(m_deferFrom, 0);
    m_slices->start();
}

bool QStyleSyntaxHighlighter::skipUnreachedBlock()
{
    if (m_deferFrom < 0 || currentBlock().blockNumber() < m_deferFrom)
        return false;
    setCurrentBlockState(unreachedState);
    return true;
}

bool QStyleSyntaxHighlighter::highlightSlice(int budgetMs)
{
    QTextDocument* doc = document();
    if (m_deferFrom < 0 || !doc)
        return false;
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = doc->findBlockByNumber(m_deferFrom);
    for (;;) {
        // Blocks past the mark that edits highlighted already are kept.
        while (block.isValid() && block.userState() >= 0)
            block = block.next();
        if (!block.isValid()) {
            m_deferFrom = -1;
            if (m_slices)
                m_slices->stop();
            return false;
        }
        // The block's change of state carries the highlight on to the next
        // block, up to the new mark.
        m_deferFrom = block.blockNumber() + sliceBlocks;
        const int number = block.blockNumber();
        m_inSlice = true;
        rehighlightBlock(block);
        m_inSlice = false;
        block = doc->findBlockByNumber(qMin(m_deferFrom, number + sliceBlocks));
        if (clock.elapsed() >= budgetMs) {
            if (m_slices && !m_slices->isActive())
                m_slices->start();
            return true;
        }
    }
}
