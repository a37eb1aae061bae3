// The output and log printers of the main window.
#include "tarvik.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTime>

namespace {

// Appends coloured plain-text runs at the end of a pane; a view that showed
// the bottom follows the text, one scrolled back stays where it was.
class PaneAppender
{
public:
    explicit PaneAppender(QTextBrowser* pane) : pane(pane)
    {
        QScrollBar* bar = pane->verticalScrollBar();
        value = bar->value();
        atBottom = value == bar->maximum();
        pane->moveCursor(QTextCursor::End);
    }
    ~PaneAppender()
    {
        pane->moveCursor(QTextCursor::End);
        QScrollBar* bar = pane->verticalScrollBar();
        bar->setValue(atBottom ? bar->maximum() : value);
    }
    void add(const QString& text, const QString& colour)
    {
        pane->setTextColor(QColor(colour));
        pane->insertPlainText(text);
    }

private:
    QTextBrowser* pane;
    int value;
    bool atBottom;
};

// A log line without an end is printed once it grows this long.
const int MaxPendingLogLine = 10000;

} // namespace

void Tarvik::printError(QString text)
{
    PaneAppender(ui->textBrowser).add("\nERR: " + text, "red");
}

void Tarvik::printOutput(QString text)
{
    {
        PaneAppender out(ui->textBrowser);
        out.add(text == "gdb>" ? QString("\ngdb>") : text + "\n", "black");
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Tarvik::printInfo(QString text)
{
    if (!debugMessages || text.isEmpty())
        return;
    PaneAppender(ui->textBrowser).add("INFO: " + text + "\n", "blue");
}

void Tarvik::printElapsed(QString text, QTime start)
{
    if (!debugMessages || text.isEmpty())
        return;
    printInfo(text + QString::number(start.msecsTo(QTime::currentTime())) + " msec");
}

void Tarvik::printLog(QString text, QString colour)
{
    if (!logOutput)
        return;
    PaneAppender log(ui->statusBrowser);
    if (text.isEmpty())
        return;
    const QChar last = text.at(text.size() - 1);
    QStringList parts;
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == '\n' || c == '\r' || c == QChar(0)) {
            parts << text.mid(from, i - from);
            from = i + 1;
        }
    }
    parts << text.mid(from);

    if (colour != logColour) {
        if (!pendingLogLine.isEmpty())
            log.add(pendingLogLine + "\n", logColour);
        pendingLogLine.clear();
        logColour = colour;
    }
    parts.first().prepend(pendingLogLine);
    if (last != '\n' && last != '\r' && last != QChar(0)) {
        pendingLogLine = parts.takeLast();
        if (pendingLogLine.size() > MaxPendingLogLine) {
            parts << pendingLogLine; // an endless line is shown in pieces
            pendingLogLine.clear();
        }
    } else {
        pendingLogLine.clear();
    }

    for (const QString& part : parts) {
        log.add(part, colour);
        const QStringList pieces = part.split("EPC=");
        if (pieces.size() < 2) {
            log.add("\n", colour);
            continue;
        }
        for (int i = 1; i < pieces.size(); ++i)
            log.add("--> " + exceptionLocation(pieces[i].section(' ', 0, 0)) + "\n", "green");
    }
}

QString Tarvik::exceptionLocation(QString address)
{
    // The open project's function table names the location; without it the
    // arrow line stays empty.
    Q_UNUSED(address);
    return QString();
}
