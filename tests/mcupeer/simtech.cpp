/*
 * Turns a technology index into breakpoint registers and a halt offset: the index picks a name,
 * the name a file in the installation, and that file the two addresses. The offset depends on the
 * index alone, so it holds even when the file fails.
 */
#include "simtech.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "techfile.h"

const QStringList& SimTechnology::names()
{
    // Order matters: read() gives positions 0 and 1 the 0xc halt offset.
    static const QStringList all = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};
    return all;
}

QString SimTechnology::installDir()
{
    // A variable set to nothing counts as unset.
    const QString fromEnvironment = qEnvironmentVariable("TARVIK_INSTALL");
    return fromEnvironment.isEmpty() ? QStringLiteral(MCUPEER_INSTALL_DIR) : fromEnvironment;
}

QString SimTechnology::fileOf(const QString& installDir, const QString& name)
{
    const QString folder = installDir + "/technology";
    const QString file = name + ".tech";
    for (const QString& entry : QDir(folder).entryList(QDir::Files))
        if (entry.compare(file, Qt::CaseInsensitive) == 0)
            return folder + "/" + entry;
    // With no match, read() fails on opening this path and names it in the error.
    return folder + "/" + file;
}

bool SimTechnology::read(int techIndex, const QString& installDir, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Clamped, not refused: -1 plays T4, 9 plays Y7.
    index = qBound(0, techIndex, int(names().size()) - 1);
    haltOffset = index <= 1 ? 0xc : 4;
    brk0 = StandardBrk0;
    brk1 = StandardBrk1;
    const QString path = fileOf(installDir, names().at(index));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(path + ": " + file.errorString());
    QTextStream in(&file);
    const TechFileText text = parseTechFile(in);
    // Held apart until both are found, so a file naming one register never pairs it with a
    // standard one.
    bool found0 = false, found1 = false;
    uint32_t read0 = 0, read1 = 0;
    // The first definition counts, as in the program's register list.
    for (const TechDefinition& d : text.definitions) {
        if (d.name == "BRK0_REG" && !found0) {
            read0 = uint32_t(d.number);
            found0 = true;
        } else if (d.name == "BRK1_REG" && !found1) {
            read1 = uint32_t(d.number);
            found1 = true;
        }
    }
    if (!found0 || !found1)
        return fail(path + ": no BRK0_REG and BRK1_REG");
    brk0 = read0;
    brk1 = read1;
    return true;
}
