/*
 * Paints the strip with the line numbers and works out its width from the digits they need. A
 * paint takes the marked lines and the debug line from the editor's tab, then walks the blocks
 * from the first visible one to the bottom of the area to repaint. Marks are drawn before the
 * number, so the number stays on top.
 */
#include "qlinenumberarea.h"

#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>

#include "kteditor.h"
#include "qcodeeditor.h"
#include "qsyntaxstyle.h"

QLineNumberArea::QLineNumberArea(QCodeEditor* editor)
    : QWidget(editor), m_syntaxStyle(nullptr), codeEditor(editor)
{
}

QLineNumberArea::~QLineNumberArea() = default;

QSize QLineNumberArea::sizeHint() const
{
    if (!codeEditor)
        return QWidget::sizeHint();
    int digits = 1;
    // The larger count decides, so the strip already has the width for m_linesComing while the
    // document holds fewer lines.
    const int lines = qMax(codeEditor->m_linesComing, codeEditor->document()->blockCount());
    // One digit for each division by ten: 1000 goes to 100, 10 and 1, which makes 4. With digits 8
    // pixels wide the strip is 4 * 8 + 13 = 45 pixels.
    for (int n = qMax(1, lines); n >= 10; n /= 10)
        ++digits;
    const int width = digits * codeEditor->fontMetrics().horizontalAdvance(QLatin1Char('9')) + 13;
    return QSize(width, 0);
}

void QLineNumberArea::setSyntaxStyle(QSyntaxStyle* style)
{
    m_syntaxStyle = style;
}

QSyntaxStyle* QLineNumberArea::syntaxStyle() const
{
    return m_syntaxStyle;
}

void QLineNumberArea::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QVector<int> enabled;
    QVector<int> disabled;
    int debugLine = -1;
    if (KTEditor* tab = codeEditor->editorTab()) {
        // What the tab holds now: a paint never waits for the file's read.
        tab->markersNow(&enabled, &disabled);
        debugLine = tab->currentDebugLine();
    }
    QSyntaxStyle* style = m_syntaxStyle ? m_syntaxStyle : QSyntaxStyle::defaultStyle();
    painter.fillRect(event->rect(), style->formatFor("Text").background().color());

    QTextBlock block = codeEditor->firstVisibleBlock();
    int n = block.blockNumber();
    // Block geometry is in content coordinates; contentOffset brings it to those of the viewport.
    int top = int(codeEditor->blockBoundingGeometry(block).translated(codeEditor->contentOffset()).top());
    int bottom = top + int(codeEditor->blockBoundingRect(block).height());
    const int h = codeEditor->fontMetrics().height();
    const QColor currentColour = style->formatFor("CurrentLineNumber").foreground().color();
    const QColor otherColour = style->formatFor("LineNumber").foreground().color();
    const int boxWidth = sizeHint().width();
    const int cursorBlock = codeEditor->textCursor().blockNumber();
    painter.setFont(codeEditor->font());

    while (block.isValid() && top <= event->rect().bottom()) {
        // Blocks hidden or above the repainted area are not drawn, yet top and n still advance, so
        // the later numbers stay right.
        if (block.isVisible() && bottom >= event->rect().top()) {
            // Blocks count from 0, while the marker lists and the debug line are compared as
            // counting from 1.
            const int line = n + 1;
            if (enabled.contains(line)) {
                painter.setPen(Qt::red);
                painter.setBrush(Qt::red);
                painter.drawEllipse(0, top, h, h);
            }
            // Drawn second, so a line in both lists shows blue.
            if (disabled.contains(line)) {
                painter.setPen(Qt::blue);
                painter.setBrush(Qt::blue);
                painter.drawEllipse(0, top, h, h);
            }
            if (debugLine >= 0 && debugLine == line) {
                painter.setPen(Qt::yellow);
                painter.setBrush(Qt::yellow);
                painter.drawRect(0, top + h / 4, width(), h / 2);
            }
            painter.setPen(cursorBlock == n ? currentColour : otherColour);
            // The box starts at -5 and is as wide as the strip's hint, so right-aligned numbers
            // end 5 pixels short of that width.
            painter.drawText(-5, top, boxWidth, h, Qt::AlignRight, QString::number(line));
        }
        block = block.next();
        top = bottom;
        bottom = top + int(codeEditor->blockBoundingRect(block).height());
        ++n;
    }
}
