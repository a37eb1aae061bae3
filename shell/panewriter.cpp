#include "panewriter.h"

#include <QColor>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>

void appendToPane(QTextBrowser* pane, const QVector<PaneRun>& runs)
{
    QScrollBar* bar = pane->verticalScrollBar();
    const int value = bar->value();
    const bool atBottom = value == bar->maximum();

    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    pane->setTextCursor(cursor);
    for (const PaneRun& run : runs) {
        pane->setTextColor(QColor(run.colour));
        pane->insertPlainText(run.text);
    }
    cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    pane->setTextCursor(cursor);

    bar->setValue(atBottom ? bar->maximum() : value);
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
