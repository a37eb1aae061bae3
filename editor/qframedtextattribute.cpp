/*
 * Keeps a list of framed stretches for one document at a time and paints a rounded outline for
 * them. frameSelection and frameRange add to the list, the document's contentsChange signal moves
 * its entries through followEdit, and paintFrames draws those that start in the given blocks.
 * Framing in another document drops the frames held so far. drawObject shares drawOutline with
 * paintFrames, but takes its text and font from the object's format instead of the list.
 */
#include "qframedtextattribute.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include "qsyntaxstyle.h"

QFramedTextAttribute::QFramedTextAttribute(QObject* parent)
    : QObject(parent), style(nullptr)
{
}

int QFramedTextAttribute::objectType()
{
    return 101;
}

void QFramedTextAttribute::setSyntaxStyle(QSyntaxStyle* s)
{
    style = s;
}

QSyntaxStyle* QFramedTextAttribute::syntaxStyle() const
{
    return style;
}

QSizeF QFramedTextAttribute::intrinsicSize(QTextDocument*, int, const QTextFormat&)
{
    return QSizeF(0, 0);
}

void QFramedTextAttribute::drawOutline(QPainter* painter, qreal x, qreal baseline,
                                       const QFont& font, const QString& text) const
{
    const QRect bounds = QFontMetrics(font).boundingRect(text);
    // QRect::right() is left + width - 1, so the 1 is added back: a box from 0 to 29 is 30 wide.
    const qreal w = bounds.right() - bounds.left() + 1;
    const qreal h = bounds.bottom() - bounds.top() + 1;
    const QColor colour = style ? style->formatFor("Occurrences").background().color()
                                : QColor(Qt::gray);
    painter->save();
    painter->setPen(colour);
    painter->setRenderHint(QPainter::Antialiasing);
    // With a baseline of 100 and h of 14 the box runs from 90 to 104: the 4 leaves room below the
    // baseline.
    painter->drawRoundedRect(QRectF(x, baseline - h + 4, w, h), 4.0, 4.0, Qt::AbsoluteSize);
    painter->restore();
}

void QFramedTextAttribute::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                      const QTextFormat& format)
{
    drawOutline(painter, rect.x(), rect.y(), format.toCharFormat().font(),
                format.property(FramedTextProperty).toString());
}

void QFramedTextAttribute::frameSelection(QTextCursor cursor)
{
    if (cursor.isNull())
        return;
    frameRange(cursor.document(), cursor.selectionStart(),
               cursor.selectionEnd() - cursor.selectionStart(), cursor.selectedText());
}

void QFramedTextAttribute::frameRange(QTextDocument* document, int start, int length, const QString& text)
{
    if (!document)
        return;
    if (document != m_document) {
        // Without this, edits of the former document would go on moving the new one's frames.
        if (m_document)
            disconnect(m_document, nullptr, this, nullptr);
        m_frames.clear();
        m_document = document;
        document->documentLayout();   // a document reports its edits once it has a layout
        connect(document, &QTextDocument::contentsChange, this, &QFramedTextAttribute::followEdit);
        // The document is not owned. Forgetting it here keeps paintFrames and frames from using a
        // dead pointer.
        connect(document, &QObject::destroyed, this, [this] {
            m_document = nullptr;
            m_frames.clear();
        });
    }
    m_frames.append({start, start + length, text});
}

// Moves the frames with an edit as a cursor would move.
void QFramedTextAttribute::followEdit(int position, int removed, int added)
{
    // For an edit at 10 that removes 3 and adds 5, a place at 20 goes to 22, one at 11 falls back
    // to 10 and one at 5 stays. When nothing is removed, a place equal to position moves too, so
    // text typed at a frame's start pushes it along and text typed at its end lengthens it.
    auto moved = [&](int p) {
        if (p >= position + removed)
            return p + added - removed;
        return p > position ? position : p;
    };
    for (Frame& frame : m_frames) {
        frame.start = moved(frame.start);
        frame.end = moved(frame.end);
    }
}

void QFramedTextAttribute::clearFrames(QTextCursor cursor)
{
    if (cursor.document() == m_document)
        m_frames.clear();
}

int QFramedTextAttribute::frameCount(const QTextDocument* document) const
{
    return document == m_document ? m_frames.size() : 0;
}

QList<QTextCursor> QFramedTextAttribute::frames(const QTextDocument* document) const
{
    QList<QTextCursor> result;
    if (document != m_document)
        return result;
    for (const Frame& frame : m_frames) {
        QTextCursor cursor(m_document);
        // The start becomes the anchor, so each cursor comes back with the framed stretch
        // selected.
        cursor.setPosition(frame.start);
        cursor.setPosition(frame.end, QTextCursor::KeepAnchor);
        result.append(cursor);
    }
    return result;
}

void QFramedTextAttribute::paintFrames(QPainter* painter, QPlainTextEdit* editor, int firstBlock,
                                       int lastBlock) const
{
    if (editor->document() != m_document)
        return;
    const QFontMetrics metrics(editor->font());
    for (const Frame& frame : m_frames) {
        const int block = m_document->findBlock(frame.start).blockNumber();
        if (block < firstBlock || block > lastBlock)
            continue;   // off screen: no layout is asked for
        QTextCursor at(m_document);
        at.setPosition(frame.start);
        const QRect rect = editor->cursorRect(at);
        // cursorRect is in viewport coordinates, so the painter has to be as well; adding the
        // ascent to its top gives the baseline drawOutline expects.
        drawOutline(painter, rect.x(), rect.top() + metrics.ascent(), editor->font(), frame.text);
    }
}
