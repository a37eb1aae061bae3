#include "projdialog.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "globals.h"
#include "ktproject.h"
#include "prompts.h"
#include "tarvik.h"

namespace {

// The project folder nearest above path (itself included), each folder on
// the way taken as the file system resolves it: the open project's folder,
// or one that holds a project file named after it as New Project writes it.
// Empty when there is none.
QString projectAbove(const QString& path, const QString& open)
{
    for (QString at = path;;) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty()
            && (real == open || QFileInfo(real + "/" + QFileInfo(real).fileName() + ".tvk").isFile()))
            return real;
        const QString up = QFileInfo(at).path();
        if (up == at)
            return QString();
        at = up;
    }
}

// The folder as the file system resolves it: its nearest existing folder
// with every link followed, and the parts not made yet below it.
QString resolvedFolder(const QString& folder)
{
    QString rest;
    for (QString at = folder;;) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty())
            return QDir::cleanPath(real + rest);
        const QString up = QFileInfo(at).path();
        if (up == at)
            return QString();
        rest.prepend("/" + QFileInfo(at).fileName());
        at = up;
    }
}

// The project folder that would hold a project made in folder: walked as
// the folder is written and as it resolves (a link into another project's
// folder leads there).
QString projectAround(const QString& folder, const QString& openFolder)
{
    const QString open = openFolder.isEmpty() ? QString() : QFileInfo(openFolder).canonicalFilePath();
    const QString written = projectAbove(QDir::cleanPath(folder), open);
    if (!written.isEmpty())
        return written;
    const QString real = resolvedFolder(folder);
    return real.isEmpty() ? QString() : projectAbove(real, open);
}

// The runtime library (UART text and numbers) and the monitor's library;
// the interrupt module with the debug monitor, which the debugger needs, on
// every technology.
const QString NewProjectLibraries = QStringLiteral("LIBRARY = RUNTIME2 CORE\nMODULES = interrupt\n");
}

projDialog::projDialog(QWidget* parent) : QDialog(parent)
{
    loadTechnologies();

    auto* layout = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    nameEdit = new QLineEdit;
    nameRow->addWidget(new QLabel("Project Name: "));
    nameRow->addWidget(nameEdit);
    auto* dirRow = new QHBoxLayout;
    dirEdit = new QLineEdit;
    browseButton = new QPushButton("Browse");
    dirRow->addWidget(new QLabel("Create in:"));
    dirRow->addWidget(dirEdit);
    dirRow->addWidget(browseButton);

    techBox = new QGroupBox;
    techGroup = new QButtonGroup(this);
    auto* techLayout = new QVBoxLayout;
    for (const QString& tech : techNames) {
        auto* button = new QRadioButton(tech);
        techLayout->addWidget(button);
        techButtons.append(button);
        if (techButtons.size() == 1)
            button->setChecked(true);
        techGroup->addButton(button);
    }
    techGroup->setExclusive(true);
    techBox->setLayout(techLayout);
    techBox->setTitle("Select Technology");

    auto* bottomRow = new QHBoxLayout;
    okButton = new QPushButton("OK");
    cancelButton = new QPushButton("CANCEL");
    bottomRow->addWidget(techBox);
    bottomRow->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed));
    bottomRow->addWidget(okButton);
    bottomRow->addWidget(cancelButton);

    layout->addLayout(nameRow);
    layout->addLayout(dirRow);
    layout->addLayout(bottomRow);
    setLayout(layout);

    connect(browseButton, &QPushButton::clicked, this, &projDialog::getDirName);
    connect(okButton, &QPushButton::clicked, this, &projDialog::createProject);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::hide);
    setWindowTitle("Project");
}

void projDialog::setMainWindow(Tarvik* tarvik)
{
    mainWindow = tarvik;
}

void projDialog::loadTechnologies()
{
    const QStringList files = QDir(installDir + "/technology").entryList(
        {"*.tech"}, QDir::Files | QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (QString file : files)
        techNames.append(file.remove(".tech"));
}

void projDialog::getDirName()
{
    const QString dir = Prompts::existingDirectory(this, QString());
    if (!dir.isEmpty())
        dirEdit->setText(dir);
}

void projDialog::createProject()
{
    QString tech;
    for (int i = 0; i < techButtons.size(); ++i) {
        if (techButtons.at(i)->isChecked()) {
            tech = techNames.at(i);
            break;
        }
    }
    const QString folder = dirEdit->text();
    const QString name = nameEdit->text();
    QString problem;
    if (folder.isEmpty())
        problem = "need project's parent directory";
    else if (name.isEmpty())
        problem = "need project name";
    else if (tech.isEmpty())
        problem = "need to select technology";
    // A relative folder would be taken from the current folder, which is
    // the open project's: it is refused, not guessed at.
    else if (!QDir::isAbsolutePath(folder))
        problem = "need project's parent directory as a full path: " + folder
            + " is relative; type a folder that begins with / or choose one with Browse";
    // A project inside another one's folder would be built as part of it.
    else if (const QString around = projectAround(folder, mainWindow && mainWindow->project
                                                               ? mainWindow->project->getPath()
                                                               : QString());
             !around.isEmpty())
        problem = "the folder " + folder + " lies inside the project folder " + around
            + ", whose builds would take the new project's sources; choose a folder outside it";
    if (!problem.isEmpty()) {
        Prompts::information(this, "Can not create project", problem);
        return;
    }
    // The open project's queries are in use while the window waits on the MCU.
    if (!mainWindow || mainWindow->projectInUse("New Project"))
        return;

    const QString projectFolder = folder + "/" + name;
    // A project file of the same name is replaced only when the user says so.
    const QString projectFile = projectFolder + "/" + name + ".tvk";
    if (QFileInfo::exists(projectFile)
        && Prompts::question(this, "Project exists",
                             "The project " + projectFile + " already exists.\nReplace it with a new project?",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    // The open project's unsaved text is asked about, as at Open Project.
    if (!mainWindow->mayReplaceProject(projectFolder))
        return;
    QDir().mkpath(projectFolder);
    for (const char* output : {releaseDirName, debugDirName, libDirName})
        QDir().mkpath(projectFolder + "/" + output);

    auto* project = new KTProject(mainWindow);
    project->setPath(projectFolder);
    project->setName(name);
    project->setTech(tech);
    mainWindow->setProject(project);
    mainWindow->readTechFile(installDir + "/technology/" + tech + ".tech");
    // A new project starts from its own technology and name, not from the
    // text of the project that was open before. Its program can call the
    // runtime's UART and number routines (puts0, tohex) as the examples do.
    if (project->projectEditor)
        project->projectEditor->setPlainText("TECH = " + tech + "\nTARGET = " +
                                             name.trimmed().replace(QRegExp("\\s+"), "_") + "\n" + NewProjectLibraries);
    project->save();
    mainWindow->projectCreated();
    hide();
}
