#include "tarvik.h"

#include "hexhelpers.h"
#include "ktproject.h"
#include "linkoperation.h"
#include "panewriter.h"

#include <QApplication>
#include <QTextBrowser>

void Tarvik::printError(QString text)
{
    if (LinkOperation::holdsBack(this, text))
        return;  // a link operation that has ended reports once, at its end
    appendToPane(ui->textBrowser, {{"\nERR: " + text, "red"}});
}

void Tarvik::printOutput(QString text)
{
    if (text == QLatin1String("gdb>"))
        appendToPane(ui->textBrowser, {{"\ngdb>", "black"}});
    else
        appendToPane(ui->textBrowser, {{text + "\n", "black"}});
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Tarvik::printInfo(QString text)
{
    if (!debugMessages || text.isEmpty())
        return;
    appendToPane(ui->textBrowser, {{"INFO: " + text + "\n", "blue"}});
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
    const auto locate = [this](const QString& address) { return exceptionLocation(address); };
    appendToPane(ui->statusBrowser, logRuns(text, colour, pendingLogLine, logColour, locate));
}

QString Tarvik::exceptionLocation(QString address)
{
    // The first function of the last build whose code encloses the address;
    // without a project the location stays empty.
    if (!project)
        return QString();
    const quint32 at = quint32(hexToInt(address));
    for (const FunctionRecord& f : qAsConst(project->functions)) {
        if (quint32(hexToInt(f.startAddress)) <= at && at <= quint32(hexToInt(f.endAddress)))
            return f.file + "::" + f.name;
    }
    return QString();
}
