#include "tarvik.h"

#include "console.h"
#include "projdialog.h"
#include "settingsdialog.h"

#if __has_include("ktdesign.h")
#include "ktdesign.h"
#define TARVIK_HAS_DESIGNER 1
#else
#define TARVIK_HAS_DESIGNER 0
#endif

#include <QDockWidget>
#include <QTextBrowser>

namespace {

void toggle(QWidget* w)
{
    w->setVisible(w->isHidden());
}

// Shows a window of its own, also in front when it is already open.
void bringUp(QWidget* w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

void Tarvik::on_actionClear_triggered() {}

void Tarvik::donothing() {}

void Tarvik::on_actionProbe_Window_triggered() { toggle(ui->dockWidget_2); }

void Tarvik::on_actionWaveform_Window_triggered() { toggle(ui->dockWidget_3); }

void Tarvik::on_actionSerial_Port_Window_triggered() { toggle(ui->dockWidget); }

void Tarvik::on_actionOutput_Window_triggered()
{
    if (ui->infoWidget->isHidden())
        openInfoPane();
    else
        ui->infoWidget->hide();
}

void Tarvik::on_actionFind_Replace_Window_triggered() { toggle(ui->findWindow); }

void Tarvik::on_actionAboutTarvik_triggered() { bringUp(&aboutWindow); }

void Tarvik::on_actionUser_Guide_triggered() { bringUp(&userGuide); }

void Tarvik::on_actionSerial_Port_Configure_triggered()
{
    // A load's change of rate reconnects with the dialog's record.
    if (exchangeBusy("Serial Port Configure"))
        return;
    settingsDialog->fillPortsInfo();
    bringUp(settingsDialog);
}

void Tarvik::clearOutputWindow() { ui->textBrowser->clear(); }

void Tarvik::clearSportWindow()
{
    terminalPending.clear();
    sportWindow->clear();
}

void Tarvik::clearSearchWindow() { ui->searchBrowser->clear(); }

void Tarvik::on_actionNew_Project_triggered()
{
    if (projectInUse("New Project"))
        return;
    projectDialog->show();
}

// The chip designer window exists only once the designer is part of the build
// and a technology with a chip file has been read.
#if TARVIK_HAS_DESIGNER

void Tarvik::on_actionCreator_triggered()
{
    if (designWindow)
        designWindow->show();
}

void Tarvik::on_actionGenerate_Code_triggered()
{
    if (designWindow)
        designWindow->generateCode();
}

void Tarvik::on_actionDesignWindow_triggered()
{
    if (designWindow)
        toggle(designWindow);
}

void Tarvik::closeDesigner()
{
    if (designWindow)
        designWindow->close();
}

void Tarvik::deleteDesigner()
{
    delete designWindow;
    designWindow = nullptr;
}

#else

void Tarvik::on_actionCreator_triggered() {}

void Tarvik::on_actionGenerate_Code_triggered() {}

void Tarvik::on_actionDesignWindow_triggered() {}

void Tarvik::closeDesigner() {}

void Tarvik::deleteDesigner() {}

#endif

// Exit: the main window closes (asking about text not saved) and takes the
// designer with it, so that no window of the program stays open.
bool Tarvik::closeWindows()
{
    return close();
}
