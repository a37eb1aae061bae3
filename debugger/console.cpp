/*
 * Shows the bytes that come from the MCU as wrapped, trimmed text and passes typed keys on as a
 * signal. Incoming data goes through putData: lineBreaks turns its line ends into LF, insertShown
 * wraps long lines and inserts at the text cursor. lastBreak carries the state of the last break
 * from one piece of data to the next, so whatever else is written into the pane must reset it.
 */
#include "console.h"

#include "panewriter.h"

#include <QKeyEvent>
#include <QScrollBar>

Console::Console(QWidget* parent) : QPlainTextEdit(parent)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, Qt::green);
    setPalette(p);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The oldest lines beyond MaxLines are dropped after each insert.
    document()->setUndoRedoEnabled(false);
}

void Console::putData(QByteArray data, bool showHex)
{
    if (data.isEmpty())
        return;
    const int nul = data.indexOf('\0');
    const QByteArray text = lineBreaks(nul < 0 ? data : data.left(nul));
    if (!text.isEmpty())
        insertShown(QString::fromUtf8(text));
    if (showHex) {
        bool unprintable = false;
        for (char c : data) {
            const uchar b = uchar(c);
            // Blanks, CR and LF count as unprintable too: "OK" with CR LF adds "  < 4f 4b d a >
            // ".
            if (b < 0x21 || b > 0x7e) {
                unprintable = true;
                break;
            }
        }
        if (unprintable) {
            QString hex = "  < ";
            for (char c : data)
                hex += QString::number(uchar(c), 16) + " ";
            hex += ">  ";
            insertShown(hex);
            // The dump ends within a line, so the next CR has to break it.
            lastBreak = 0;
        }
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void Console::insertShown(const QString& text)
{
    // Wrapping goes on from the text already in the line: at column 1000, the next 24 characters
    // still fit.
    int column = textCursor().positionInBlock();
    QString out;
    out.reserve(text.size() + text.size() / MaxLineLength + 1);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            column = 0;
        } else {
            if (column >= MaxLineLength) {
                out += QLatin1Char('\n');
                column = 0;
            }
            ++column;
        }
        out += c;
    }
    appendAndTrim(document(), MaxLines, out.contains(QLatin1Char('\n')), [this, &out] { insertPlainText(out); });
}

QByteArray Console::lineBreaks(const QByteArray& text)
{
    // As a serial terminal shows them: CR LF and LF CR are one line break,
    // also when a piece ends between the two; a CR at the start of a line
    // moves nothing; a lone CR elsewhere breaks the line.
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r') {
            // For CR CR LF the first CR breaks, the second adds nothing and the LF is taken as the
            // pair: one break.
            if (lastBreak == 0) {
                out.append('\n');
                lastBreak = '\r';
            }
        } else if (c == '\n') {
            if (lastBreak != '\r')
                out.append('\n');
            lastBreak = '\n';
        } else {
            out.append(c);
            lastBreak = 0;
        }
    }
    return out;
}

void Console::setLocalEchoEnabled(bool on)
{
    localEchoEnabled = on;
}

// Takes the focus without the base class, which would move the cursor to the click, where
// insertShown would then insert.
void Console::mousePressEvent(QMouseEvent*)
{
    setFocus();
}

void Console::mouseDoubleClickEvent(QMouseEvent*) {}

void Console::contextMenuEvent(QContextMenuEvent*) {}

void Console::keyPressEvent(QKeyEvent* e)
{
    if (!inputEnabled)
        return;
    switch (e->key()) {
    // These keys would move the cursor or delete shown text; they are neither echoed nor sent.
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return;
    default:
        break;
    }
    // The echo may add a line and leaves the cursor after typed text, hence the trim and the
    // reset.
    if (localEchoEnabled) {
        QPlainTextEdit::keyPressEvent(e);
        dropOldestBlocks(document(), MaxLines);
        lastBreak = 0;
    }
    emit getData(e->text().toLocal8Bit());
}
