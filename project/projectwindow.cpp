// The main window's project share: the technology file, opening projects and
// examples, and the project actions.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegExp>
#include <QSet>
#include <QTextStream>
#include <QUrl>
#include <memory>

#include "globals.h"
#include "hexhelpers.h"
#include "ktdesign.h"
#include "ktproject.h"
#include "projdialog.h"
#include "projecthost.h"
#include "prompts.h"
#include "releasebeside.h"
#include "tablewindow.h"
#include "tarvik.h"
#include "techfile.h"
#include "xcompilerdialog.h"

ProjectHost* makeTarvikProjectHost(Tarvik* window);

namespace {

// A replaced designer closes and goes.
void retireDesigner(KTDesign*& design)
{
    design->close();
    design->deleteLater();
    design = nullptr;
}

} // namespace

void Tarvik::readTechFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Prompts::information(this, "can not open ", path);
        return;
    }
    periRegs.clear();
    eraseWaitTime = "160";
    QTextStream in(&file);
    const TechFileText text = parseTechFile(in);
    file.close();
    for (const QString& line : text.formatErrors)
        Prompts::information(this, "tech file format error", line);

    const struct { const char* key; int* member; } numbers[] = {
        {"RAM_INT_BASE", &ramBase}, {"RAM_SIZE", &ramSize}, {"FLASH_INT_BASE", &flashBase},
        {"FLASH_SIZE", &flashSize}};
    const struct { const char* key; QString* member; } texts[] = {
        {"ERASE_WAIT_TIME", &eraseWaitTime},
        {"HALVO_UART_MAX", &halvoUartMax},
        {"HALVO_UART_MIN", &halvoUartMin},
        {"APP_HANDLE_ADDR_4ROMLOAD", &appHandleAddrRomLoad},
        {"APP_HANDLE_ADDR_4FLASHLOAD", &appHandleAddrFlashLoad},
        {"APP_HANDLE_ADDR", &appHandleAddr},
        {"USER_INTERRUPT_ADDR", &userInterruptAddr},
        {"APP_DATA_HANDLE_ADDR", &appDataHandleAddr}};
    QSet<QString> registers;
    for (const TechDefinition& d : text.definitions) {
        if (isTechKey(d.name)) {
            for (const auto& n : numbers) {
                if (d.name == n.key)
                    *n.member = d.number;
            }
            for (const auto& t : texts) {
                if (d.name == t.key)
                    *t.member = d.value;
            }
            continue;
        }
        techDefines.insert(d.name, d.value);
        if (registers.contains(d.name))
            continue;
        registers.insert(d.name);
        QString address = d.value;
        if (address.startsWith("0x"))
            address.remove(0, 2);
        periRegs.append(VariableRecord(address, d.name, QString(), QString(), 0, 0xffffffffu, 0));
    }

    tableWindow* const tables[] = {ui->vartable, ui->coretable, ui->peritable, ui->sramtable, ui->flashtable};
    for (int type = 0; type < 5; ++type)
        tables[type]->setTableType(type);
    ui->sramtable->setRangeLabel(techRangeLabel(ramBase, ramSize));
    ui->flashtable->setRangeLabel(techRangeLabel(flashBase, flashSize));

    if (project) {
        if (loadMode == 1) {
            project->setTargetAddress(appHandleAddr);
            project->setDataAddress(appDataHandleAddr);
        } else if (loadMode == 0 || loadMode == 2 || loadMode == 3) {
            project->setTargetAddress(appHandleAddrRomLoad);
            project->setDataAddress(appDataHandleAddr);
        }
    }
    // The chip designer of the technology reads the .chip file beside this
    // one. Reading the same project's technology again (Save, Build) keeps
    // the designer and its design; another project or technology replaces
    // it, and the replaced one is deleted. A design that a change of the
    // project's technology would drop goes only with the user's word. When
    // the chip file cannot be opened the previous designer stays.
    QString chipFile = path;
    chipFile.replace(QRegExp(".tech$"), ".chip");
    // The project opened again is the same project: its design stays.
    if (designWindow && project && !designWindow->getProject() && !project->projectFile.isEmpty()
        && designWindow->getProjectFile() == project->projectFile)
        designWindow->setProject(project);
    const bool sameProject = designWindow && designWindow->getProject() && designWindow->getProject() == project;
    if (sameProject && QFileInfo(designWindow->chipFileName()) == QFileInfo(chipFile)) {
        designWindow->setProjectFile(project->projectFile);
        keptDesignProject.clear();
        keptDesignChipFile.clear();
        ui->actionCreator->setEnabled(true);
        ui->actionGenerate_Code->setEnabled(true);
        return;
    }
    // A change the user declined to drop the design for is asked once.
    if (sameProject && keptDesignProject == project->projectFile
        && QFileInfo(keptDesignChipFile) == QFileInfo(chipFile))
        return;
    auto* design = new KTDesign;
    design->setMainWindow(this);
    design->setProject(project);
    design->setProjectFile(project ? project->projectFile : QString());
    if (!design->loadChipInfo(chipFile)) {
        delete design;
        return;
    }
    if (designWindow) {
        if (sameProject && designWindow->hasDesign()
            && Prompts::question(this, "Chip Design",
                                 "The technology changes to " + QFileInfo(path).completeBaseName()
                                     + ": drop the chip design of "
                                     + QFileInfo(designWindow->chipFileName()).completeBaseName() + "?",
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes) {
            keptDesignProject = project->projectFile;
            keptDesignChipFile = chipFile;
            delete design;
            return;
        }
        retireDesigner(designWindow);
    }
    keptDesignProject.clear();
    keptDesignChipFile.clear();
    designWindow = design;
    ui->actionCreator->setEnabled(true);
    ui->actionGenerate_Code->setEnabled(true);
}

bool Tarvik::requireProject()
{
    if (project)
        return true;
    printError("No project loaded");
    return false;
}

void Tarvik::openProject(const QString& fileName)
{
    // The open project's queries are in use while the window waits on the MCU.
    if (projectInUse("Open Project"))
        return;
    if (fileName.isEmpty() || !saveBeforeProjectRead(fileName.left(fileName.lastIndexOf('/'))))
        return;
    readProject(fileName);
}

bool Tarvik::mayReplaceProject(const QString& folder)
{
    return saveBeforeProjectRead(folder);
}

void Tarvik::readProject(const QString& fileName)
{
    // Another folder's project: the tabs of the one open go with it.
    const QString folder = fileName.left(fileName.lastIndexOf('/'));
    // The reopened sources register their own symbols. The table of a
    // million names takes seconds to free: beside the window (before the
    // tabs go, which would take theirs out of it one by one).
    releaseBeside(symbolEditors);
    if (project && project->getPath() != folder)
        dropFolderEditors(project->getPath());
    symbolTree.clear();
    // The new project is the open one while it is read, so that the
    // technology file reaches it.
    // The project opened again keeps the record of its program on the MCU.
    const bool again = project && project->isRecordInstalled() && QFileInfo(project->projectFile) == QFileInfo(fileName);
    const DebugRecord kept = again ? project->record() : DebugRecord();
    setProject(new KTProject(this));
    project->open(fileName);
    programKeptOnReopen(again ? &kept : nullptr);
    ui->actionSave_Project->setEnabled(true);
}

void Tarvik::on_actionOpen_Project_triggered()
{
    if (projectInUse("Open Project"))
        return;
    openProject(Prompts::openFileName(this, "Open Project", QString(), "Project Files (*.tvk)"));
}

namespace {

// Copies the files of an example folder, sub-folders included, into to;
// the copies are the user's to change. False when one could not be copied.
bool copyExample(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir()) {
            if (!copyExample(entry.filePath(), target))
                return false;
            continue;
        }
        if (!QFile::copy(entry.filePath(), target))
            return false;
        QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
    }
    return true;
}

} // namespace

void Tarvik::loadExample(QString example)
{
    // The example is built where the user works, never inside the
    // installation: it is copied into a folder the user chooses.
    const QString name = example.section('/', 1, 1);
    if (projectInUse("Load Example"))
        return;
    const QString parent = Prompts::existingDirectory(this, "Load Example: folder for a copy of " + name,
                                                      QDir::homePath());
    if (parent.isEmpty())
        return;
    const QString install = QDir(installDir).canonicalPath();
    const QString chosen = QDir(parent).canonicalPath();
    if (chosen == install || chosen.startsWith(install + "/")) {
        Prompts::warning(this, "Load Example",
                         "The example is not copied into the installation folder, please choose another folder");
        return;
    }
    const QString folder = parent + "/" + name + "/";
    const QString projectFile = folder + name + ".tvk";
    // The open project's unsaved text is asked about before anything is copied.
    if (!saveBeforeProjectRead(parent + "/" + name))
        return;
    if (fileExists(projectFile)) {
        printOutput("The copy of " + name + " made before in " + QDir::toNativeSeparators(parent + "/" + name)
                    + " is opened as it is");
    } else if (!copyExample(installDir + "/example/" + example, folder)) {
        Prompts::warning(this, "Load Example", "Can not copy the example " + name + " to " + folder);
        return;
    }
    readProject(projectFile);
    if (fileExists(folder + "readme.txt"))
        openAndShow(folder + "readme.txt");
    if (fileExists(folder + "index.html")) {
        exampleGuide.load(QUrl::fromLocalFile(folder + "index.html").toString());
        exampleGuide.show();
    }
}

