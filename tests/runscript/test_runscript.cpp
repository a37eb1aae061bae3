// ./run.sh builds the program and its installation only, never the tests and
// benchmarks: run with stand-ins for cmake and xvfb-run, the build it asks for
// goes to make as a dry run, and make's own list of the targets it would
// visit is checked.

#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

void putScript(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser));
}

} // namespace

class TestRunScript : public QObject
{
    Q_OBJECT

private slots:
    void runBuildsOnlyTheInstallation()
    {
        const QString source = qEnvironmentVariable("TARVIK_SOURCE");
        // The install folder sits inside the build folder, so its parent is the build tree:
        // "/b/inst/.." is cleaned to "/b".
        const QString binary = QDir::cleanPath(qEnvironmentVariable("TARVIK_INSTALL") + "/..");
        if (!QFile::exists(binary + "/Makefile"))
            QSKIP("the build folder is not made with Makefiles");
        if (!QFileInfo(source + "/build/tarvik/bin").isDir())
            QSKIP("run.sh starts the program from the source tree's build folder, which is not there");

        QTemporaryDir fake;
        QVERIFY(fake.isValid());
        const QString log = fake.filePath("cmake.log");
        // One line per call, its arguments separated by the unit separator.
        putScript(fake.filePath("cmake"), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\037' \"$a\"; done >> \"$CMAKE_LOG\"\n"
                                          "echo >> \"$CMAKE_LOG\"\n");
        putScript(fake.filePath("xvfb-run"), "#!/bin/sh\nexit 0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", fake.path() + ":" + env.value("PATH"));
        env.insert("CMAKE_LOG", log);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start("bash", {source + "/run.sh"});
        QVERIFY(run.waitForFinished(120000));
        QVERIFY2(run.exitCode() == 0, run.readAll().constData());

        QFile calls(log);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QStringList build;
        for (const QByteArray& line : calls.readAll().split('\n')) {
            QStringList args = QString::fromUtf8(line).split(QChar(0x1f));
            args.removeAll(QString());
            if (args.value(0) == "--build")
                build = args;
        }
        QVERIFY2(!build.isEmpty(), "run.sh asked cmake for no build");
        // The argument after --build is the folder. Pointing it at this test's own build tree
        // keeps the other options, such as the targets, as run.sh gave them.
        build[1] = binary;

        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        // This process does not get the changed environment, so the real cmake runs. What follows
        // "--" goes to make, where -n prints the commands without running them.
        make.start("cmake", build + QStringList{"--", "-n"});
        QVERIFY(make.waitForFinished(120000));
        const QString plan = QString::fromUtf8(make.readAll());
        QSet<QString> targets;
        // A visited target shows up in the plan by its makefile:
        // "CMakeFiles/tarvik.dir/build.make" gives "tarvik". The set drops repeats.
        QRegularExpressionMatchIterator it =
            QRegularExpression("([A-Za-z0-9_]+)\\.dir/build\\.make").globalMatch(plan);
        while (it.hasNext())
            targets.insert(it.next().captured(1));
        QStringList extra;
        for (const QString& t : qAsConst(targets))
            if (t.startsWith("test_") || t.startsWith("bench_") || t.startsWith("fuzz_") || t == "mcusim")
                extra << t;
        QVERIFY2(extra.isEmpty(), qPrintable("run.sh builds " + extra.join(", ")));
        QVERIFY2(make.exitCode() == 0, qPrintable(plan.right(2000)));
        // A plan in which the pattern matched nothing would also have no extra targets, so the
        // wanted ones must be found too.
        for (const char* needed : {"tarvik", "convert", "flashconvert", "install_data", "target_runtime"})
            QVERIFY2(targets.contains(needed), needed);
    }
};

QTEST_GUILESS_MAIN(TestRunScript)
#include "test_runscript.moc"
