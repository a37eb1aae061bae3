#ifndef PANEWRITER_H
#define PANEWRITER_H

// Appending coloured text to the output and log panes, and the line handling
// of the serial log, kept apart from the window so that tests drive it alone.

#include <QString>
#include <QVector>
#include <functional>

class QTextBrowser;

// A piece of text and the named colour it is shown in.
struct PaneRun
{
    QString text;
    QString colour;
    bool operator==(const PaneRun& o) const { return text == o.text && colour == o.colour; }
};

// Appends the runs at the end of the pane. A view that showed the last line
// follows the new text; a view scrolled elsewhere stays where it was.
void appendToPane(QTextBrowser* pane, const QVector<PaneRun>& runs);

// The pane keeps at most maxLines lines, the oldest dropped first. They are
// dropped a tenth at a time: a QTextEdit lays its whole text out again for
// each edit at its start, so dropping one line with each new one (as the
// document's own block limit does) costs the whole pane per line.
void limitPaneLines(QTextBrowser* pane, int maxLines);

// Keeps a view that shows the pane's last line there when the pane is laid
// out again (shown, resized, its lines wrapped anew); only a scroll away from
// the end lets it stay elsewhere.
void followPaneEnd(QTextBrowser* pane);

// A log line without an end is printed once it grows longer than this.
const int maxPendingLogLine = 10000;

// What the log shows for one piece of serial traffic. pendingLine and
// lineColour carry the unfinished last line between calls; locate turns an
// exception address (hexadecimal text) into "file::function" or "".
QVector<PaneRun> logRuns(const QString& text, const QString& colour, QString& pendingLine, QString& lineColour,
                         const std::function<QString(const QString&)>& locate);

#endif // PANEWRITER_H
