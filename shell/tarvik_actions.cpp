#include "tarvik.h"

#include "console.h"
#include "settingsdialog.h"

#include <QDockWidget>
#include <QTextBrowser>

namespace {

void toggle(QWidget* w)
{
    w->setVisible(w->isHidden());
}

} // namespace

void Tarvik::on_actionClear_triggered() {}

void Tarvik::donothing() {}

void Tarvik::on_actionProbe_Window_triggered() { toggle(ui->dockWidget_2); }

void Tarvik::on_actionWaveform_Window_triggered() { toggle(ui->dockWidget_3); }

void Tarvik::on_actionSerial_Port_Window_triggered() { toggle(ui->dockWidget); }

void Tarvik::on_actionOutput_Window_triggered() { toggle(ui->infoWidget); }

void Tarvik::on_actionFind_Replace_Window_triggered() { toggle(ui->findWindow); }

void Tarvik::on_actionAboutTarvik_triggered() { aboutWindow.show(); }

void Tarvik::on_actionUser_Guide_triggered() { userGuide.show(); }

void Tarvik::on_actionSerial_Port_Configure_triggered()
{
    settingsDialog->fillPortsInfo();
    settingsDialog->show();
}

void Tarvik::clearOutputWindow() { ui->textBrowser->clear(); }

void Tarvik::clearSportWindow() { sportWindow->clear(); }

void Tarvik::clearSearchWindow() { ui->searchBrowser->clear(); }
