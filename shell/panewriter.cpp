#include "panewriter.h"

#include <QColor>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

namespace {

const char* const FollowsEnd = "followsEnd";
const char* const MaxLines = "maxLines";

bool showsEnd(QTextBrowser* pane)
{
    const QVariant follows = pane->property(FollowsEnd);
    if (follows.isValid())
        return follows.toBool();
    const QScrollBar* bar = pane->verticalScrollBar();
    return bar->value() == bar->maximum();
}

// Drops the oldest lines, in one edit, once the pane holds more than its
// limit: down to nine tenths of it.
void dropOldestLines(QTextBrowser* pane)
{
    const int maxLines = pane->property(MaxLines).toInt();
    QTextDocument* doc = pane->document();
    if (maxLines <= 0 || doc->blockCount() <= maxLines)
        return;
    const int keep = maxLines - maxLines / 10;
    QTextCursor cut(doc);
    cut.movePosition(QTextCursor::Start);
    cut.setPosition(doc->findBlockByNumber(doc->blockCount() - keep).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}

} // namespace

void limitPaneLines(QTextBrowser* pane, int maxLines)
{
    pane->document()->setMaximumBlockCount(0);
    // Nothing is undone in a pane that is only appended to; the history would grow for good.
    pane->document()->setUndoRedoEnabled(false);
    pane->setProperty(MaxLines, maxLines);
    dropOldestLines(pane);
}

void followPaneEnd(QTextBrowser* pane)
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
    QScrollBar* bar = pane->verticalScrollBar();
    const int value = bar->value();
    const bool atBottom = showsEnd(pane);

    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    pane->setTextCursor(cursor);
    for (const PaneRun& run : runs) {
        pane->setTextColor(QColor(run.colour));
        pane->insertPlainText(run.text);
    }
    dropOldestLines(pane);
    cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    pane->setTextCursor(cursor);

    bar->setValue(atBottom ? bar->maximum() : value);
    if (pane->property(FollowsEnd).isValid())
        pane->setProperty(FollowsEnd, atBottom);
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

QVector<PaneRun> logRuns(const QString& text, const QString& colour, QString& pendingLine, QString& lineColour,
                         const std::function<QString(const QString&)>& locate)
{
    QVector<PaneRun> runs;
    if (text.isEmpty())
        return runs;

    QStringList parts = splitLines(text);

    if (colour != lineColour) {
        if (!pendingLine.isEmpty())
            runs.append({pendingLine + "\n", lineColour});
        pendingLine.clear();
        lineColour = colour;
    }

    parts.first().prepend(pendingLine);
    if (isLineEnd(text.back())) {
        pendingLine.clear();
    } else {
        pendingLine = parts.takeLast();
        if (pendingLine.size() > maxPendingLogLine) {
            parts << pendingLine;  // an endless line is shown in pieces
            pendingLine.clear();
        }
    }

    const QString epc = QStringLiteral("EPC=");
    for (const QString& part : parts) {
        if (!part.isEmpty())
            runs.append({part, colour});
        if (!part.contains(epc)) {
            runs.append({"\n", colour});
            continue;
        }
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
