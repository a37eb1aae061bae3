/*
 * Appends coloured runs of text to panes, drops the oldest lines past a limit and keeps the scroll
 * position, or the end in view if it was there before. The free functions keep a pane's settings
 * in two dynamic properties. KTOutputPane and KTLogPane put a queue and timers in front of them,
 * so that bursts are written in batches, and their text getters flush that queue first. logRuns()
 * cuts log text into runs and carries the unfinished line between calls in its caller's variables.
 */
#include "panewriter.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

namespace {

// Dynamic property names; KTOutputPane::dropOldestQueued() spells "maxLines" out itself, so a
// renaming must cover both places.
const char* const FollowsEnd = "followsEnd";
const char* const MaxLines = "maxLines";

// A pane set up by followPaneEnd() has its answer stored; for others the scroll bar must stand at
// its maximum at this moment.
bool showsEnd(QAbstractScrollArea* pane)
{
    const QVariant follows = pane->property(FollowsEnd);
    if (follows.isValid())
        return follows.toBool();
    const QScrollBar* bar = pane->verticalScrollBar();
    return bar->value() == bar->maximum();
}

void restoreView(QAbstractScrollArea* pane, bool atBottom, int value)
{
    QScrollBar* bar = pane->verticalScrollBar();
    bar->setValue(atBottom ? bar->maximum() : value);
    // Written last: a value beyond a shortened range is clamped to the maximum, which the
    // valueChanged handler would record as following the end.
    if (pane->property(FollowsEnd).isValid())
        pane->setProperty(FollowsEnd, atBottom);
}

} // namespace

void limitPaneLines(QTextBrowser* pane, int maxLines)
{
    pane->document()->setUndoRedoEnabled(false);
    pane->setProperty(MaxLines, maxLines);
    dropOldestBlocks(pane->document(), maxLines);
}

void limitPaneLines(KTLogPane* pane, int maxLines)
{
    // Nothing is undone in a pane that is only appended to; the history would grow for good.
    pane->document()->setUndoRedoEnabled(false);
    pane->setMaxLines(maxLines);
    dropOldestBlocks(pane->document(), maxLines);
}

void dropOldestBlocks(QTextDocument* doc, int maxBlocks)
{
    const int excess = doc->blockCount() - maxBlocks;
    if (maxBlocks <= 0 || excess <= 0)
        return;
    QTextCursor cut(doc);
    // Within an edit block the cursor's moves lay out no line.
    cut.beginEditBlock();
    // The cursor starts at 0 and its anchor stays there. With 105 blocks and a limit of 100 the
    // excess is 5, so the selection runs to the start of block 5 and blocks 0 to 4 go.
    cut.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
}

void appendAndTrim(QTextDocument* doc, int maxBlocks, bool holdsLineFeed, const std::function<void()>& insert)
{
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // A full document and a new line: a drop follows for sure, and its
    // notice tells the views of the document as it then is.
    const bool dropFollows = maxBlocks > 0 && holdsLineFeed && doc->blockCount() >= maxBlocks;
    // blockSignals() returns the former state, which is put back before the drop, because the
    // drop's own notice must reach the views.
    const bool wasBlocked = dropFollows && layout->blockSignals(true);
    insert();
    if (dropFollows)
        layout->blockSignals(wasBlocked);
    dropOldestBlocks(doc, maxBlocks);
}

// Keeps the end in view as the text grows. Growth raises the maximum but not the value, so
// followsEnd is still true when rangeChanged arrives and the bar moves along; scrolling up changes
// the value and sets it to false.
void followPaneEnd(QAbstractScrollArea* pane)
{
    QScrollBar* bar = pane->verticalScrollBar();
    pane->setProperty(FollowsEnd, bar->value() == bar->maximum());
    QObject::connect(bar, &QScrollBar::valueChanged, pane,
                     [pane, bar](int value) { pane->setProperty(FollowsEnd, value == bar->maximum()); });
    QObject::connect(bar, &QScrollBar::rangeChanged, pane, [pane, bar](int, int maximum) {
        if (pane->property(FollowsEnd).toBool())
            bar->setValue(maximum);
    });
}

void appendToPane(QTextBrowser* pane, const QVector<PaneRun>& runs)
{
    const int value = pane->verticalScrollBar()->value();
    const bool atBottom = showsEnd(pane);

    // document() is not virtual: through QTextBrowser this is the plain accessor, not
    // KTOutputPane's flushing one, so flush() can call this function without calling itself.
    QTextDocument* doc = pane->document();
    // An unset property reads as 0, meaning no limit. With 1000, the pane is cut to 900 lines once
    // it holds more than 1000.
    const int maxLines = pane->property(MaxLines).toInt();
    for (const PaneRun& run : runs) {
        QTextCharFormat format;
        format.setForeground(QColor(run.colour));
        for (int from = 0; from < run.text.size();) {
            // A piece ends with a line where one ends near its bound.
            int to = qMin(run.text.size(), from + PanePieceChars);
            if (to < run.text.size()) {
                // With a bound of 100, say, a line end at offset 50 to 99 becomes the cut; failing
                // that, the text is split within a line rather than into a very short piece.
                const int lineEnd = run.text.lastIndexOf(QLatin1Char('\n'), to - 1);
                if (lineEnd >= from + PanePieceChars / 2)
                    to = lineEnd + 1;
            }
            QTextCursor cursor(doc);
            cursor.beginEditBlock();
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(run.text.mid(from, to - from), format);
            cursor.endEditBlock();
            // A cut at the top lays out the whole pane again: a tenth of it
            // goes at once, so that a cut comes once in many lines.
            if (maxLines > 0 && doc->blockCount() > maxLines)
                dropOldestBlocks(doc, maxLines - maxLines / 10);
            from = to;
        }
        pane->setTextColor(QColor(run.colour));
    }
    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    pane->setTextCursor(cursor);

    restoreView(pane, atBottom, value);
}

KTOutputPane::KTOutputPane(QWidget* parent) : QTextBrowser(parent)
{
    frame.setInterval(FrameMs);
    connect(&frame, &QTimer::timeout, this, &KTOutputPane::showSlice);
    // With an interval of 0 it fires when control is back in the event loop, so turnChars counts
    // the characters written in one turn.
    turnEnd.setSingleShot(true);
    turnEnd.setInterval(0);
    connect(&turnEnd, &QTimer::timeout, this, [this] { turnChars = 0; });
}

namespace {

bool endsPaneLine(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

} // namespace

// Cuts a line after MaxLineChars characters. column keeps the open line's length between calls, so
// a line arriving in parts is measured as one. With a limit of 10 and column at 8, "abcde\n" has
// room for 2 and becomes "ab [... 3 more characters of this line not shown]\n".
QString KTOutputPane::cutLongLines(const QString& text)
{
    QString out;
    int copied = 0;  // text before this is in out
    for (int i = 0; i < text.size();) {
        int end = i;
        while (end < text.size() && !endsPaneLine(text.at(end)))
            ++end;
        const int room = qMax(0, MaxLineChars - column);
        if (end - i > room) {
            out += text.midRef(copied, i + room - copied);
            cutChars += end - i - room;
            copied = end;
            column = MaxLineChars;
        } else {
            column += end - i;
        }
        if (end == text.size())
            break;
        if (cutChars > 0) {
            out += text.midRef(copied, end - copied);
            out += " [... " + QString::number(cutChars) + " more characters of this line not shown]";
            copied = end;
            cutChars = 0;
        }
        column = 0;
        i = end + 1;
    }
    if (copied == 0)
        return text;
    out += text.midRef(copied);
    return out;
}

void KTOutputPane::print(const QVector<PaneRun>& runs)
{
    QVector<PaneRun> shown;
    int chars = 0;
    for (const PaneRun& run : runs) {
        if (run.text.isEmpty())
            continue;
        shown.append({cutLongLines(run.text), run.colour});
        chars += shown.last().text.size();
    }
    if (shown.isEmpty())
        return;
    // Text is written at once while the turn's budget lasts; with something queued it must join
    // the queue, or it would overtake earlier text.
    if (queued.isEmpty() && turnChars + chars <= SliceChars) {
        turnChars += chars;
        if (!turnEnd.isActive())
            turnEnd.start();
        appendToPane(this, shown);
        return;
    }
    for (const PaneRun& run : qAsConst(shown)) {
        if (!queued.isEmpty() && queued.last().colour == run.colour)
            queued.last().text += run.text;
        else
            queued.append(run);
        queuedLines += run.text.count(QLatin1Char('\n'));
    }
    dropOldestQueued();
    if (!frame.isActive())
        frame.start();
}

void KTOutputPane::dropOldestQueued()
{
    // Lines the pane would drop as soon as it showed them are not shown.
    const int maxLines = property("maxLines").toInt();
    // With maxLines 1000 nothing happens up to 1100 waiting lines; at 1101 the oldest 101 go and
    // 1000 remain. The margin of a tenth keeps these cuts rare.
    if (maxLines <= 0 || queuedLines <= maxLines + maxLines / 10)
        return;
    int excess = queuedLines - maxLines;
    while (excess > 0 && !queued.isEmpty()) {
        QString& text = queued.first().text;
        int cut = 0;
        int lines = 0;
        while (lines < excess) {
            const int lineEnd = text.indexOf(QLatin1Char('\n'), cut);
            if (lineEnd < 0)
                break;
            cut = lineEnd + 1;
            ++lines;
        }
        // This run has fewer line ends than must go, so it goes whole and the next run gives the
        // rest: with an excess of 5 and 3 line ends here, 2 are left.
        if (lines < excess)
            cut = text.size();
        queuedLines -= lines;
        excess -= lines;
        text.remove(0, cut);
        if (text.isEmpty())
            queued.removeFirst();
    }
    // What waits fills the pane: the lines it shows now go.
    clearFirst = true;
}

void KTOutputPane::showSlice()
{
    QVector<PaneRun> slice;
    int room = SliceChars;
    while (!queued.isEmpty() && room > 0) {
        PaneRun& first = queued.first();
        int take = first.text.size();
        if (take > room) {
            // At a line end near the bound.
            const int lineEnd = first.text.lastIndexOf(QLatin1Char('\n'), room - 1);
            // A line end in the second half of the room is preferred; otherwise the run is split
            // within a line. take is at least 1, so the loop advances.
            take = lineEnd >= room / 2 ? lineEnd + 1 : room;
        }
        slice.append({first.text.left(take), first.colour});
        queuedLines -= slice.last().text.count(QLatin1Char('\n'));
        room -= take;
        if (take == first.text.size())
            queued.removeFirst();
        else
            first.text.remove(0, take);
    }
    if (queued.isEmpty())
        frame.stop();
    if (clearFirst) {
        // The base version is needed, because KTOutputPane::clear() would also empty the queue.
        QTextBrowser::clear();
        clearFirst = false;
    }
    // The slice uses up this turn's budget, so a print() later in the same turn queues its text.
    turnChars = SliceChars;
    if (!turnEnd.isActive())
        turnEnd.start();
    appendToPane(this, slice);
}

void KTOutputPane::flush()
{
    frame.stop();
    if (clearFirst) {
        QTextBrowser::clear();
        clearFirst = false;
    }
    if (queued.isEmpty())
        return;
    // The queue is emptied before the pane is written, so a nested flush() finds nothing and no
    // text appears twice.
    const QVector<PaneRun> runs = queued;
    queued.clear();
    queuedLines = 0;
    appendToPane(this, runs);
}

bool KTOutputPane::lineOpen() const
{
    QChar last;
    if (!queued.isEmpty()) {
        last = queued.last().text.back();
    } else {
        const QTextDocument* doc = QTextBrowser::document();
        // characterCount() includes the final paragraph separator, so the last real character
        // stands at count - 2; for an empty document that is -1, which yields a null character and
        // the answer false.
        last = doc->characterAt(doc->characterCount() - 2);
    }
    return !last.isNull() && !endsPaneLine(last);
}

// Waiting text is written first, so the result includes it. As toPlainText(), toHtml() and
// document() are not virtual, a call through a QTextBrowser pointer skips this step.
QString KTOutputPane::toPlainText() const
{
    const_cast<KTOutputPane*>(this)->flush();
    return QTextBrowser::toPlainText();
}

QString KTOutputPane::toHtml() const
{
    const_cast<KTOutputPane*>(this)->flush();
    return QTextBrowser::toHtml();
}

QTextDocument* KTOutputPane::document() const
{
    const_cast<KTOutputPane*>(this)->flush();
    return QTextBrowser::document();
}

void KTOutputPane::clear()
{
    frame.stop();
    queued.clear();
    queuedLines = 0;
    clearFirst = false;
    column = 0;
    cutChars = 0;
    QTextBrowser::clear();
}

KTLogPane::KTLogPane(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    flushTimer.setSingleShot(true);
    connect(&flushTimer, &QTimer::timeout, this, &KTLogPane::flush);
}

void KTLogPane::append(const QVector<PaneRun>& runs)
{
    for (const PaneRun& run : runs) {
        if (run.text.isEmpty())
            continue;
        // Runs of one colour in a row become one.
        if (!queued.isEmpty() && queued.last().colour == run.colour)
            queued.last().text += run.text;
        else
            queued.append(run);
        queuedChars += run.text.size();
    }
    // A large queue does not wait for the timer, and a running timer is not restarted, so steady
    // input cannot keep postponing the flush.
    if (queuedChars >= MaxQueued)
        flush();
    else if (!queued.isEmpty() && !flushTimer.isActive())
        flushTimer.start(FlushMs);
}

void KTLogPane::flush()
{
    flushTimer.stop();
    if (queued.isEmpty())
        return;
    const QVector<PaneRun> runs = queued;
    queued.clear();
    queuedChars = 0;

    const int value = verticalScrollBar()->value();
    const bool atBottom = showsEnd(this);
    bool holdsLineFeed = false;
    for (const PaneRun& run : runs)
        holdsLineFeed = holdsLineFeed || run.text.contains(QLatin1Char('\n'));
    appendAndTrim(document(), maxLines, holdsLineFeed, [this, &runs] {
        QTextCursor cursor(document());
        // Moved within the edit: the cursor lays out no block on its way.
        cursor.beginEditBlock();
        // The count includes the final separator: "abc" counts 4, and its end is position 3.
        cursor.setPosition(document()->characterCount() - 1);
        QTextCharFormat format;
        for (const PaneRun& run : runs) {
            format.setForeground(QColor(run.colour));
            cursor.insertText(run.text, format);
        }
        cursor.endEditBlock();
    });
    restoreView(this, atBottom, value);
}

QString KTLogPane::toPlainText() const
{
    const_cast<KTLogPane*>(this)->flush();
    return QPlainTextEdit::toPlainText();
}

namespace {

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0);
}

// Cuts at every LF, CR and NUL; k line ends give k + 1 parts.
QStringList splitLines(const QString& text)
{
    QStringList parts;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (isLineEnd(text.at(i))) {
            parts << text.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << text.mid(start);
    return parts;
}

} // namespace

// Returns the finished lines as runs; the unfinished rest stays in pendingLine and its colour in
// lineColour, so the caller must pass the same two variables again. Where a line holds "EPC=", the
// address after it goes to locate and the answer follows in green.
QVector<PaneRun> logRuns(const QString& text, const QString& colour, QString& pendingLine, QString& lineColour,
                         const std::function<QString(const QString&)>& locate)
{
    QVector<PaneRun> runs;
    if (text.isEmpty())
        return runs;

    if (colour != lineColour) {
        if (!pendingLine.isEmpty())
            runs.append({pendingLine + "\n", lineColour});
        pendingLine.clear();
        lineColour = colour;
    }

    const QString epc = QStringLiteral("EPC=");
    // The marker may be split between calls: "EP" pending and "C=40" arriving are caught, because
    // three characters from either side are joined and searched.
    const bool anyAddress = text.contains(epc) || pendingLine.contains(epc)
                            || (!pendingLine.isEmpty() && (pendingLine.right(3) + text.left(3)).contains(epc));
    if (!anyAddress) {
        // Every finished line with its one line end, as one run.
        const bool ends = isLineEnd(text.back());
        int last = text.size() - 1;
        while (last >= 0 && !isLineEnd(text.at(last)))
            --last;
        QString out;
        // With "ab" pending, "c\nd" gives the run "abc\n" and leaves "d" pending. The conversion
        // starts after the old pending text, in which this function leaves no line ends.
        if (last >= 0) {
            out = pendingLine;
            out.reserve(out.size() + last + 2);
            out += text.leftRef(last + 1);
            for (QChar* c = out.data() + pendingLine.size(); c != out.data() + out.size(); ++c)
                if (isLineEnd(*c))
                    *c = QLatin1Char('\n');
            if (ends)
                out += QLatin1Char('\n'); // the empty part after the last line end
            pendingLine = text.mid(last + 1);
        } else {
            pendingLine += text;
        }
        if (pendingLine.size() > maxPendingLogLine) {
            out += pendingLine + QLatin1Char('\n'); // an endless line is shown in pieces
            pendingLine.clear();
        }
        if (!out.isEmpty())
            runs.append({out, colour});
        return runs;
    }

    QStringList parts = splitLines(text);
    parts.first().prepend(pendingLine);
    // A final line end leaves an empty last part, which stays and yields one more line feed, as in
    // the branch above.
    if (isLineEnd(text.back())) {
        pendingLine.clear();
    } else {
        pendingLine = parts.takeLast();
        if (pendingLine.size() > maxPendingLogLine) {
            parts << pendingLine;  // an endless line is shown in pieces
            pendingLine.clear();
        }
    }

    for (const QString& part : parts) {
        if (!part.isEmpty())
            runs.append({part, colour});
        if (!part.contains(epc)) {
            runs.append({"\n", colour});
            continue;
        }
        // "EPC=4000 x" splits into "" and "4000 x"; the first piece stands before the marker and
        // is skipped, and the address is "4000", up to the blank. The line feed comes with the
        // green text.
        const QStringList pieces = part.split(epc);
        for (int i = 1; i < pieces.size(); ++i) {
            const QString& piece = pieces.at(i);
            const int blank = piece.indexOf(QLatin1Char(' '));
            const QString address = blank < 0 ? piece : piece.left(blank);
            runs.append({"--> " + (locate ? locate(address) : QString()) + "\n", "green"});
        }
    }
    return runs;
}
