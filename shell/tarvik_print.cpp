#include "tarvik.h"

#include "hexhelpers.h"
#include "ktproject.h"
#include "linkoperation.h"
#include "panewriter.h"

#include <QApplication>
#include <QTabWidget>
#include <QTextBrowser>

void Tarvik::printError(QString text)
{
    if (LinkOperation::holdsBack(this, text))
        return;  // a link operation that has ended reports once, at its end
    appendToPane(ui->textBrowser, {{"\nERR: " + text, "red"}});
    showOutputPane();
}

void Tarvik::showOutputPane()
{
    ui->infoWidget->show();
    ui->tabWidget->setCurrentIndex(0);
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
    // Without a project the location stays empty.
    return project ? project->functionAt(address) : QString();
}
