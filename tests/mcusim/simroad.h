#ifndef SIMROAD_H
#define SIMROAD_H

// The first half of the road through the main window, for the tests that
// run real programs on the simulated MCU: an installed example copied and
// built with the installation's toolchain, the simulated boot ROM on the
// pseudo-terminal, and the image uploaded through the load dialog.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>

#include "buildwait.h"
#include "bootloaderdialog.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "processthread.h"
#include "projdialog.h"
#include "settingsdialog.h"
#include "simmcu.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace simroad {

// A program that counts and prints without pause, for the debug sessions.
inline const char* tickProgram()
{
    return "void puts0(const char* text);\n"
           "char* tohex(unsigned int value);\n"
           "int count;\n"
           "\n"
           "int main(void)\n"
           "{\n"
           "    while (1) {\n"
           "        count++;\n"
           "        puts0(\"tick \");\n"
           "        puts0(tohex(count));\n"
           "        puts0(\"\\n\");\n"
           "    }\n"
           "}\n";
}

// The 1-based line of source that holds text; -1 when none does.
inline int lineOf(const QString& source, const QString& text)
{
    const int at = source.indexOf(text);
    return at < 0 ? -1 : source.left(at).count('\n') + 1;
}

// Waits for the build queue the window started (bounded: two minutes).
inline void waitForBuild(Tarvik& w)
{
    waitForBuildQueue(w.project);
}

// Copies example/<group>/<name> of the installation into folder, adds
// extraKeys to its project file, opens it in the window (made with the
// installation's bin folder as the current folder) and builds it (Build
// Debug when debug is set); the image's path, empty when the build gave none.
inline QString buildExample(Tarvik& w, const QString& folder, const QString& example, bool debug,
                            const QByteArray& extraKeys = QByteArray())
{
    const QString inst = qEnvironmentVariable("TARVIK_INSTALL");
    const QString from = inst + "/example/" + example;
    const QString name = example.section('/', -1);
    QDir().mkpath(folder);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), folder + "/" + f.fileName());
    QFile tvk(folder + "/" + name + ".tvk");
    if (!tvk.exists())
        return QString();
    tvk.setPermissions(tvk.permissions() | QFileDevice::WriteOwner);
    if (!extraKeys.isEmpty() && (!tvk.open(QIODevice::Append) || tvk.write(extraKeys) != extraKeys.size()))
        return QString();
    tvk.close();
    w.openProject(tvk.fileName());
    if (!w.project)
        return QString();
    if (debug)
        w.ui->actionBuild_Debug->trigger();
    else
        w.on_actionBuild_triggered();
    waitForBuild(w);
    const QString image = QDir(folder).filePath(w.project->getBinaryPath());
    return QFile::exists(image) ? image : QString();
}

// A user's own project as New Project makes it (the technology, T4 unless
// named, and its defaults) in folder/name, its main.c the source given, built
// with Build Debug; the image's path, empty when the build gave none with
// debug tables.
inline QString buildOwnProject(Tarvik& w, const QString& folder, const QString& name, const QByteArray& source,
                               const QString& tech = "T4")
{
    projDialog* d = w.getProjDialog();
    const int index = d->techNames.indexOf(tech);
    if (index < 0)
        return QString();
    d->dirEdit->setText(folder);
    d->nameEdit->setText(name);
    d->techButtons.at(index)->setChecked(true);
    d->okButton->click();
    if (!w.project || w.project->getTech() != tech)
        return QString();
    const QString dir = folder + "/" + name;
    QFile c(dir + "/main.c");
    if (!c.open(QIODevice::WriteOnly) || c.write(source) != source.size())
        return QString();
    c.close();
    w.ui->textBrowser->clear();
    w.ui->actionBuild_Debug->trigger();
    waitForBuild(w);
    const QString image = QDir(dir).filePath(w.project->getBinaryPath());
    return QFile::exists(image) && w.project->isDebugBuild() ? image : QString();
}

// The simulated MCU on the pseudo-terminal, the window connected to it as
// its "Custom" port at the rate. True when the port opened.
inline bool connectToSim(Tarvik& w, McuPeer& peer, SimMcuPersona& mcu, int rate = 19200)
{
    peer.setPersona(&mcu);
    QComboBox* port = w.settingsDialog->ui->serialPortInfoListBox;
    port->setCurrentIndex(port->count() - 1); // "Custom"
    port->setEditText(peer.slavePath());
    w.settingsDialog->setBaudRate(rate);
    w.settingsDialog->updateSettings();
    w.on_actionConnect_triggered();
    if (!w.serialPort->isOpen())
        return false;
    McuPeer::spin(50);
    return true;
}

// Boot ROM 3.0 on the pseudo-terminal at 19200 with a greeting that is no
// user program's; the window connected to it and the image uploaded to
// 10000000 (load mode ROM). True when the load dialog reported the load.
inline bool uploadThroughTheBootRom(Tarvik& w, McuPeer& peer, SimMcuPersona& mcu, const QString& image)
{
    mcu.rom.setGreeting("\r\nready\r\n");
    if (!connectToSim(w, peer, mcu))
        return false;
    w.setMCUState(1);
    w.loadMode = 0; // ROM: header words to the boot ROM's area, code at the address
    w.romVersion = 3;
    w.loadDialog->setLoadTarget("10000000", image);
    w.loadDialog->setLoadSpeed(19200); // the line's rate: no speed switch
    w.loadDialog->okButton->click();
    return w.ui->textBrowser->toPlainText().contains("line code to 10000000");
}

// Upload through the load dialog as the project fills it (load address
// 10000000), at the line's rate; empty when the whole image was reported
// loaded without an error, else the output's tail.
inline QString uploadWithTheDialog(Tarvik& w, const QString& image)
{
    w.ui->actionUpload->trigger();
    if (!w.loadDialog->isVisible() || w.loadDialog->addressEdit->text() != "10000000")
        return "the load dialog did not come filled with 10000000";
    w.loadDialog->setLoadSpeed(19200);
    w.loadDialog->okButton->click();
    const QString output = w.ui->textBrowser->toPlainText();
    const QString loaded = "Loaded " + QString::number(QFileInfo(image).size() / 4) + " line code to 10000000";
    return output.contains(loaded) && !output.contains("ERR:") ? QString() : output.right(2000);
}

// Compares the flash the boot ROM holds with what the linker placed there
// (the ELF's words, up to its last programmed word); empty when they agree,
// else what differs.
inline QString flashAgainstElf(const McuMemory& flash, const QString& elf)
{
    SimMcu linked;
    QString error;
    if (!linked.loadElf(elf, &error))
        return elf + ": " + error;
    uint32_t end = SimMcu::FlashBase + SimMcu::FlashSize;
    while (end > SimMcu::FlashBase && linked.word(end - 4) == 0xFFFFFFFFu)
        end -= 4;
    if (end <= SimMcu::FlashBase + 0x100)
        return elf + ": less than 0x100 bytes in flash";
    for (uint32_t a = SimMcu::FlashBase; a < end; a += 4)
        if (flash.read(a) != linked.word(a))
            return QString("at %1: %2, linked %3")
                .arg(a, 0, 16)
                .arg(flash.read(a), 0, 16)
                .arg(linked.word(a), 0, 16);
    return QString();
}

} // namespace simroad

#endif // SIMROAD_H
