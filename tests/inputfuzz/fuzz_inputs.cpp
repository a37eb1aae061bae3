// libFuzzer target of the readers of files and text that come from outside:
// the technology file, the chip file, the C type and declaration parsers,
// variable expressions, the waveform's sample lines and the image converters.
// FUZZ_INPUT names the reader (techfile, chipfile, csource, expression,
// waveform, convert); every CTest run fuzzes one of them.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recordsetup.h"
#include "elfimage.h"
#include "fakehost.h"
#include "ktblock.h"
#include "ktblockconfdialog.h"
#include "ktchipview.h"
#include "ktproject.h"
#include "ktwaveform.h"
#include "prompts.h"
#include "techfile.h"

namespace {

std::string reader;
QTemporaryDir* folder = nullptr;

void writeInput(const QString& path, const uint8_t* data, size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
}

void techFile(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    QTextStream in(&text, QIODevice::ReadOnly);
    const TechFileText parsed = parseTechFile(in);
    for (const TechDefinition& d : parsed.definitions)
        if (d.number != techNumber(d.value))
            std::abort();
}

void chipFile(const uint8_t* data, size_t size)
{
    const QString path = folder->path() + "/fuzz.chip";
    writeInput(path, data, size);
    PromptRecorder prompts;
    KTChipView view;
    view.readChipInfo(path);
    for (const KTBlock* block : view.getBlocks()) {
        for (QChar c : block->getName())
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '_')
                std::abort();   // a block name becomes a file name
        // OK on every function's dialog with the file's defaults (the clock check).
        for (const QString& function : block->functionNames())
            if (KTBlockConfDialog* dialog = block->getConfDialog(function))
                dialog->update();
    }
}

// Types and declarations of a source, also read as its preprocessor output,
// or an expression on a declared variable of a fixed source.
void cSource(const uint8_t* data, size_t size, const QString& expression)
{
    const QString path = folder->path() + "/t.c";
    if (expression.isNull()) {
        writeInput(path, data, size);
    } else {
        const QByteArray source = "#define N 3\n"
                                  "typedef struct { short x, y; } point_t;\n"
                                  "struct cfg { int mode; point_t p[N][2]; union { int w; char b[4]; } u; };\n"
                                  "struct cfg cfg;\nint table[8];\n";
        writeInput(path, reinterpret_cast<const uint8_t*>(source.constData()), size_t(source.size()));
    }
    FakeHost host;
    KTProject project(&host);
    project.setPath(folder->path());
    project.includeDirs = {folder->path() + "/"};
    project.cSources = {"t.c"};
    project.baseTypes();
    QStringList visited;
    project.parseCSource("t.c", visited);
    visited.clear();
    project.parseDeclarations("t.c", visited);
    if (expression.isNull()) {
        // The same text as the compiler's preprocessor output of the source (line markers).
        QDir(folder->path()).mkpath(debugDirName);
        writeInput(folder->path() + "/" + debugDirName + "/t.i", data, size);
        project.parsePreprocessed("t.c");
        QFile::remove(folder->path() + "/" + debugDirName + "/t.i");   // not current for the next input
        return;
    }
    RecordSetup::inUse(project).variables[QString()][QString()].insert("cfg", "a0000000");
    RecordSetup::inUse(project).variables[QString()][QString()].insert("table", "a0000100");
    project.findVariable(QString(), QString(), expression);
}

void waveform(const QByteArray& bytes)
{
    qint64 value = 0;
    for (const QByteArray& line : bytes.split('\n'))
        KTWaveform::parseSampleLine(line, value);
}

void convert(const uint8_t* data, size_t size)
{
    elfimage::Options options;
    options.program = "fuzz.elf";
    std::vector<uint8_t> elf(data, data + size);
    elfimage::Image image;
    std::string error;
    if (elfimage::buildImage(elf, options, image, error)) {
        if (image.code.size() > (16u << 20) / 4 + 1)
            std::abort();
        elfimage::imageWords(image, options);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* which = std::getenv("FUZZ_INPUT");
    reader = which ? which : "";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char name[] = "fuzz_inputs";
    static char* qtArgv[] = {name, nullptr};
    new QApplication(qtArgc, qtArgv);
    folder = new QTemporaryDir;
    (void)argc;
    (void)argv;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    if (reader == "techfile")
        techFile(bytes);
    else if (reader == "chipfile")
        chipFile(data, size);
    else if (reader == "csource")
        cSource(data, size, QString());
    else if (reader == "expression")
        cSource(data, size, QString::fromUtf8(bytes));
    else if (reader == "waveform")
        waveform(bytes);
    else if (reader == "convert")
        convert(data, size);
    else
        std::abort();   // FUZZ_INPUT names no reader
    return 0;
}
