#ifndef SHELLFIXTURE_H
#define SHELLFIXTURE_H

// A main window started in the test installation's bin folder, as the
// program starts.

#include <QApplication>
#include <QDir>

#include "tarvik.h"

// Changes the working directory for one scope.
class WorkingDir
{
public:
    explicit WorkingDir(const QString& dir) : previous(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDir() { QDir::setCurrent(previous); }

private:
    QString previous;
};

struct Window
{
    WorkingDir wd{QDir(qEnvironmentVariable("TARVIK_INSTALL")).absoluteFilePath("bin")};
    Tarvik w{qApp};
};

#endif // SHELLFIXTURE_H
