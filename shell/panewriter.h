#ifndef PANEWRITER_H
#define PANEWRITER_H

// Appending coloured text to the output and log panes, and the line handling
// of the serial log, kept apart from the window so that tests drive it alone.

#include <QPlainTextEdit>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QVector>
#include <functional>

class QAbstractScrollArea;

// A piece of text and the named colour it is shown in.
struct PaneRun
{
    QString text;
    QString colour;
    bool operator==(const PaneRun& o) const { return text == o.text && colour == o.colour; }
};

// Appends the runs at the end of the pane. A view that showed the last line
// follows the new text; a view scrolled elsewhere stays where it was. A long
// text goes in pieces of at most PanePieceChars, the oldest lines beyond the
// pane's limit dropped after each, so that the pane never holds much more
// than its limit.
void appendToPane(QTextBrowser* pane, const QVector<PaneRun>& runs);
const int PanePieceChars = 64 * 1024;

// The output pane keeps at most maxLines lines (0: no limit), the oldest
// dropped first (a tenth of them at once), with no undo history behind them.
void limitPaneLines(QTextBrowser* pane, int maxLines);

// The output pane. What is printed shows at once while a turn of the event
// loop has printed less than SliceChars; more waits and goes SliceChars a
// frame, in order and in its colours, so that a flood of output holds the
// window a frame at most and paints once a frame. A line longer than
// MaxLineChars shows its beginning and a note of what was left out. Reading
// the pane's text or document through this class shows what waits first.
class KTOutputPane : public QTextBrowser
{
    Q_OBJECT
public:
    explicit KTOutputPane(QWidget* parent = nullptr);

    void print(const QVector<PaneRun>& runs);
    // Shows what waits now.
    void flush();
    // The last line shown or waiting has text and no end.
    bool lineOpen() const;
    bool hasWaiting() const { return !queued.isEmpty(); }
    QString toPlainText() const;
    QString toHtml() const;
    QTextDocument* document() const;
    // Empties the pane and drops what waits.
    void clear();

    static const int SliceChars = 16 * 1024;
    static const int FrameMs = 16;
    static const int MaxLineChars = 4096;

private:
    QString cutLongLines(const QString& text);
    void showSlice();
    void dropOldestQueued();

    QVector<PaneRun> queued;
    int queuedLines = 0;
    int turnChars = 0;      // shown in this turn of the event loop
    bool clearFirst = false;  // what waits replaces all the pane holds
    int column = 0;         // characters of the last line shown or waiting
    qint64 cutChars = 0;    // characters left out of that line
    QTimer frame;
    QTimer turnEnd;
};

// The log pane: coloured runs in a plain-text view. Text is taken in batches,
// one edit each, so that a stream of small pieces costs one layout of the
// new lines per batch; the oldest lines go by the document's block limit,
// which a plain-text layout drops without laying the rest out again.
class KTLogPane : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit KTLogPane(QWidget* parent = nullptr);

    // Queues the runs; they are shown within FlushMs, or at once when the
    // queue holds MaxQueued characters.
    void append(const QVector<PaneRun>& runs);
    // Shows what is queued now.
    void flush();
    // The shown text, with what is queued.
    QString toPlainText() const;
    void setMaxLines(int lines) { maxLines = lines; }
    int getMaxLines() const { return maxLines; }

    static constexpr int FlushMs = 150;
    static constexpr int MaxQueued = 64 * 1024;

private:
    QVector<PaneRun> queued;
    int queuedChars = 0;
    int maxLines = 0; // 0: no limit
    QTimer flushTimer;
};

// The pane keeps at most maxLines lines, the oldest dropped first, with no
// undo history behind them.
void limitPaneLines(KTLogPane* pane, int maxLines);

// Drops the oldest blocks beyond maxBlocks in one edit. The document's own
// block limit walks the cursor over every dropped block, laying each out just
// to remove it; this cut lays out nothing.
void dropOldestBlocks(QTextDocument* doc, int maxBlocks);

// Adds text to doc through insert, then drops the oldest blocks beyond
// maxBlocks. When the document is full and the text holds an LF, the views
// hear of the two edits once: the line count is what it was, so the scroll
// bar is neither changed twice nor repainted, and the new lines are laid out
// once.
void appendAndTrim(QTextDocument* doc, int maxBlocks, bool holdsLineFeed, const std::function<void()>& insert);

// Keeps a view that shows the pane's last line there when the pane is laid
// out again (shown, resized, its lines wrapped anew); only a scroll away from
// the end lets it stay elsewhere.
void followPaneEnd(QAbstractScrollArea* pane);

// A log line without an end is printed once it grows longer than this.
const int maxPendingLogLine = 10000;

// What the log shows for one piece of serial traffic. pendingLine and
// lineColour carry the unfinished last line between calls; locate turns an
// exception address (hexadecimal text) into "file::function" or "". The
// finished lines of a text without an address come as one run.
QVector<PaneRun> logRuns(const QString& text, const QString& colour, QString& pendingLine, QString& lineColour,
                         const std::function<QString(const QString&)>& locate);

#endif // PANEWRITER_H
