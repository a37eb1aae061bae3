#ifndef BUILTPROJECT_H
#define BUILTPROJECT_H

// A project as a user makes it in the shown window: New Project (T4, the
// dialog's defaults), main.c including regs.h of K thousand #defines (not
// listed in the project file, as New Project writes it), built once with
// Build Debug; then the window goes, as when the program ends. What Open
// Project of it in a new window does is what the benchmarks measure.
// Needs the installation (TARVIK_INSTALL, absolute) and its toolchain.

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>

#include <functional>
#include <memory>

#include "kteditor.h"
#include "ktproject.h"
#include "ktstringtree.h"
#include "processthread.h"
#include "projdialog.h"
#include "recordsetup.h"
#include "releasebeside.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace builtproject {

// Turns the event loop until done, at most 10 minutes.
inline bool runUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Everything the open left to the event loop is done: the listed files,
// the names, the compiler's read, the output pane.
inline bool readDone(Tarvik& w)
{
    return w.listedEditors.isEmpty() && !w.ui->textBrowser->hasWaiting()
           && (!w.project || (!w.project->isReading() && !w.project->hasQueuedDefines()));
}

// A new main window, shown, taking its installation as the program does.
inline std::unique_ptr<Tarvik> shownWindow()
{
    QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin");
    auto w = std::make_unique<Tarvik>(qApp);
    w->resize(1000, 700);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

// The window goes without its project, and what that hands beside it is freed.
inline void closeWindow(std::unique_ptr<Tarvik> w)
{
    w->setProject(nullptr);
    w.reset();
    while (ReleaseBeside::pending() > 0 || KTStringTree::clearsPending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

inline QByteArray definesText(int thousands)
{
    QByteArray text;
    for (int i = 0; i < thousands * 1000; ++i)
        text += "#define REG_" + QByteArray::number(i) + " (*(volatile unsigned *)0x1f80"
                + QByteArray::number(i % 4096, 16) + ")\n";
    return text;
}

// A program that counts, its variables in the header's shadow.
inline QByteArray countingMain()
{
    return "#include \"regs.h\"\nint count;\nint main(void)\n{\n    while (1)\n        count++;\n}\n";
}

// Makes the project in folder/regs; its project file, or empty with *error
// saying why.
inline QString make(const QString& folder, int thousands, QString* error)
{
    std::unique_ptr<Tarvik> w = shownWindow();
    projDialog* d = w->getProjDialog();
    const int t4 = d->techNames.indexOf("T4");
    if (t4 < 0) {
        *error = "no installation: New Project lists no technology";
        return QString();
    }
    d->dirEdit->setText(folder);
    d->nameEdit->setText("regs");
    d->techButtons.at(t4)->setChecked(true);
    d->okButton->click();
    if (!w->project) {
        *error = "New Project made no project";
        return QString();
    }
    const QString path = w->project->getPath();
    QFile c(path + "/main.c"), h(path + "/regs.h");
    if (!c.open(QIODevice::WriteOnly) || !h.open(QIODevice::WriteOnly)) {
        *error = "main.c or regs.h not written";
        return QString();
    }
    c.write(countingMain());
    h.write(definesText(thousands));
    c.close();
    h.close();
    runUntil([&] { return readDone(*w); });
    w->ui->actionBuild_Debug->trigger();
    runUntil([&] {
        return readDone(*w) && !w->project->buildQueue->isBusy() && !RecordSetup::writesRecord(*w->project);
    });
    const bool built = w->project->latestReading().debugTablesValid
                       && QFile::exists(QDir(path).filePath(w->project->getBinaryPath()));
    if (!built)
        *error = "Build Debug wrote no image with debug tables: " + w->ui->textBrowser->toPlainText().right(300);
    const QString file = path + "/regs.tvk";
    closeWindow(std::move(w));
    return built ? file : QString();
}

} // namespace builtproject

#endif // BUILTPROJECT_H
