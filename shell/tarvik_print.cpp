#include "tarvik.h"

#include "hexhelpers.h"
#include "ktproject.h"
#include "linkoperation.h"
#include "panewriter.h"

#include <QApplication>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextBrowser>

void Tarvik::printError(QString text)
{
    if (LinkOperation::holdsBack(this, text))
        return;  // a link operation that has ended reports once, at its end
    // An error takes a line of its own: it starts one when the pane's last
    // line is open, and ends its own.
    const bool ends = text.endsWith('\n') || text.endsWith('\r');
    ui->textBrowser->print({{(ui->textBrowser->lineOpen() ? "\nERR: " : "ERR: ") + text + (ends ? "" : "\n"), "red"}});
    showOutputPane();
}

void Tarvik::showOutputPane()
{
    openInfoPane();
    ui->tabWidget->setCurrentIndex(0);
}

void Tarvik::openInfoPane()
{
    if (!ui->infoWidget->isHidden())
        return;
    ui->infoWidget->show();
    // It opens at two fifths of the central area at least, taken from the file area.
    QList<int> sizes = ui->splitter->sizes();
    const int files = ui->splitter->indexOf(ui->fileFrame);
    const int info = ui->splitter->indexOf(ui->infoWidget);
    int total = 0;
    for (int size : sizes)
        total += size;
    const int wanted = total * 2 / 5;
    if (files < 0 || info < 0 || sizes.at(info) >= wanted)
        return;
    const int more = qMin(wanted - sizes.at(info), qMax(0, sizes.at(files) - total / 3));
    sizes[files] -= more;
    sizes[info] += more;
    ui->splitter->setSizes(sizes);
}

void Tarvik::printOutput(QString text)
{
    // The pane shows the line by the next frame. Nothing else runs inside a
    // caller that prints: no port read, halt report or timer.
    if (text == QLatin1String("gdb>"))
        ui->textBrowser->print({{"\ngdb>", "black"}});
    else
        ui->textBrowser->print({{text + "\n", "black"}});
    if (ui->infoWidget->isHidden())
        showOutputPane();  // what Tarvik says is in view
}

void Tarvik::printInfo(QString text)
{
    if (!debugMessages || text.isEmpty())
        return;
    ui->textBrowser->print({{"INFO: " + text + "\n", "blue"}});
    if (ui->infoWidget->isHidden())
        showOutputPane();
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
    ui->statusBrowser->append(logRuns(text, colour, pendingLogLine, logColour, locate));
}

QString Tarvik::exceptionLocation(QString address)
{
    // Without a project the location stays empty.
    return project ? project->functionAt(address) : QString();
}
