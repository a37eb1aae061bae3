#ifndef CHIPFIXTURE_H
#define CHIPFIXTURE_H

// A chip view that read a text as its chip file.

#include <QFile>
#include <QTemporaryDir>

#include "ktchipview.h"

struct Chip
{
    QTemporaryDir dir;
    KTChipView view;
    explicit Chip(const QString& text)
    {
        QFile f(dir.filePath("test.chip"));
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
        f.close();
        view.readChipInfo(f.fileName());
    }
};

#endif // CHIPFIXTURE_H
