#include "qframedtextattribute.h"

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
    const qreal w = bounds.right() - bounds.left() + 1;
    const qreal h = bounds.bottom() - bounds.top() + 1;
    const QColor colour = style ? style->formatFor("Occurrences").background().color()
                                : QColor(Qt::gray);
    painter->save();
    painter->setPen(colour);
    painter->setRenderHint(QPainter::Antialiasing);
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
    Frame frame;
    frame.text = cursor.selectedText();
    frame.cursor = cursor;
    const int start = cursor.selectionStart();
    frame.cursor.setPosition(start);
    frame.cursor.setPosition(cursor.selectionEnd(), QTextCursor::KeepAnchor);
    m_frames.append(frame);
}

void QFramedTextAttribute::clearFrames(QTextCursor cursor)
{
    const QTextDocument* document = cursor.document();
    for (int i = m_frames.size() - 1; i >= 0; --i) {
        if (m_frames.at(i).cursor.document() == document || m_frames.at(i).cursor.isNull())
            m_frames.removeAt(i);
    }
}

int QFramedTextAttribute::frameCount(const QTextDocument* document) const
{
    return frames(document).size();
}

QList<QTextCursor> QFramedTextAttribute::frames(const QTextDocument* document) const
{
    QList<QTextCursor> result;
    for (const Frame& frame : m_frames) {
        if (frame.cursor.document() == document)
            result.append(frame.cursor);
    }
    return result;
}

void QFramedTextAttribute::paintFrames(QPainter* painter, QPlainTextEdit* editor) const
{
    const QTextDocument* document = editor->document();
    const QRect visible = editor->viewport()->rect();
    const QFontMetrics metrics(editor->font());
    for (const Frame& frame : m_frames) {
        if (frame.cursor.document() != document)
            continue;
        QTextCursor at(frame.cursor);
        at.setPosition(frame.cursor.selectionStart());
        const QRect rect = editor->cursorRect(at);
        if (rect.bottom() < visible.top() || rect.top() > visible.bottom())
            continue;
        drawOutline(painter, rect.x(), rect.top() + metrics.ascent(), editor->font(), frame.text);
    }
}
