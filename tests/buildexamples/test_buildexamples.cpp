// Every example project of the installation builds from a clean copy with the
// real cross toolchain, our converters and the installation's runtime.
#include "../project/fakehost.h"
#include "buildwait.h"
#include "globals.h"
#include "ktproject.h"
#include "processthread.h"
#include "prompts.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Keeps what the build prints, so that a failing example can show the end of it beside its errors.
struct Host : FakeHost
{
    QStringList outputs;
    void printOutput(const QString& text) override { outputs << text; }
};

// Copies a folder with all below it, hidden entries included, and gives up at the first entry that
// fails. QFile::copy does not overwrite, so the target must not hold these files yet; an empty
// folder counts as copied.
bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + "/" + e.fileName();
        if (e.isDir() ? !copyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

class TestBuildExamples : public QObject
{
    Q_OBJECT
    PromptRecorder prompts;

private slots:
    void initTestCase()
    {
        installDir = qEnvironmentVariable("TARVIK_INSTALL");
        binDir = installDir + "/bin";
        toolchainDir = defaultToolchainDir = installDir + "/compiler/bin";
        // One match is enough: the iterator only tells whether there is a project file at all. A
        // skip here in initTestCase skips the test functions too.
        QDirIterator it(installDir + "/example", {"*.tvk"}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext())
            QSKIP("no example projects in the installation");
    }

    void buildsFromCleanCopy_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("debug");
        const QDir examples(installDir + "/example");
        // A folder group/ex gives two rows, "group/ex" and "group/ex debug", but only if it holds
        // ex.tvk: the test derives the project file from the folder's name in the same way.
        for (const QString& group : examples.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            for (const QString& ex : QDir(examples.filePath(group)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (QFile::exists(examples.filePath(group + "/" + ex + "/" + ex + ".tvk")))
                    for (bool debug : {false, true})
                        QTest::newRow(qPrintable(group + "/" + ex + (debug ? " debug" : "")))
                            << examples.filePath(group + "/" + ex) << debug;
    }
    void buildsFromCleanCopy()
    {
        QFETCH(QString, folder);
        QFETCH(bool, debug);
        QTemporaryDir tmp;
        const QString name = QFileInfo(folder).fileName();
        const QString dir = tmp.path() + "/" + name;
        QVERIFY(copyTree(folder, dir));
        // Results copied along with the example could pass for up to date, and the build would
        // then have nothing to run.
        for (const char* out : {"release", "debug", "lib"})
            QDir(dir + "/" + out).removeRecursively();
        Host host;
        KTProject p(&host);
        p.open(dir + "/" + name + ".tvk");
        debug ? p.buildDebug() : p.buildRelease();
        QVERIFY(waitForBuildQueue(&p));
        QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join("\n") + "\n" + host.outputs.join("\n").right(1500)));
        QFile image(dir + "/" + p.getBinaryPath());
        QVERIFY2(image.open(QIODevice::ReadOnly), qPrintable(image.fileName()));
        const QByteArray img = image.readAll();
        // 48 + 4 * 46 is 232: the image must hold more than its first 232 bytes.
        QVERIFY(img.size() > 48 + 4 * 46);
        // The length is passed because the literal begins with zero bytes, where a plain C string
        // would end.
        QCOMPARE(img.left(4), QByteArray("\x00\x00\x00\x39", 4));
        // The debug tables: every listing and the map parsed without a complaint.
        QCOMPARE(p.isDebugBuild(), debug);
        // The start found for main is looked up again, so both directions of the function table
        // must agree; only the end of the name is compared.
        QVERIFY(!p.functionStart("main").isEmpty());
        QVERIFY(p.functionAt(p.functionStart("main")).endsWith("::main"));
        QVERIFY(!p.record().codeWords.isEmpty());
    }
};

QTEST_MAIN(TestBuildExamples)
#include "test_buildexamples.moc"
