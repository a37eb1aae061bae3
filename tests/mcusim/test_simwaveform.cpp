// The user guide's waveform example on the simulated MCU: the program in the
// guide built as a New Project, run on the simulated core, sampled by the
// Waveform Window as the guide says; the plot must hold the triangle that
// the core printed.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "ktwaveform.h"
#include "prompts.h"
#include "simroad.h"

namespace {

// The guide's example program: the text of its <pre id="waveform-example">.
QByteArray guideExample()
{
    QFile guide(qEnvironmentVariable("TARVIK_INSTALL") + "/manual/index.html");
    if (!guide.open(QIODevice::ReadOnly))
        return QByteArray();
    const QString html = QString::fromUtf8(guide.readAll());
    const QRegularExpression pre("<pre id=\"waveform-example\">(.*?)</pre>",
                                 QRegularExpression::DotMatchesEverythingOption);
    QString text = pre.match(html).captured(1);
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    return text.toUtf8();
}

// The numbers the core wrote to its UART, one a line, read apart from the
// window: any of CR and LF ends a line.
QVector<double> printedNumbers(const QByteArray& uart)
{
    QVector<double> numbers;
    for (const QByteArray& line : uart.split('\n')) {
        bool ok = false;
        const qlonglong v = line.trimmed().toLongLong(&ok, 16);
        if (ok)
            numbers.append(double(v));
    }
    return numbers;
}

// A triangle: every step of one size, the direction turning only at the
// lowest and the highest value, both reached more than once. Empty when it
// is one, else why not.
QString triangleFault(const QVector<double>& v)
{
    if (v.size() < 3)
        return "too few samples";
    const double low = *std::min_element(v.begin(), v.end());
    const double high = *std::max_element(v.begin(), v.end());
    const double step = std::fabs(v[1] - v[0]);
    if (step == 0 || high <= low)
        return "flat";
    int turns = 0;
    for (int i = 1; i < v.size(); ++i) {
        if (std::fabs(v[i] - v[i - 1]) != step)
            return QString("step %1 at %2, not %3").arg(v[i] - v[i - 1]).arg(i).arg(step);
        if (i + 1 < v.size() && (v[i + 1] - v[i]) * (v[i] - v[i - 1]) < 0) {
            if (v[i] != low && v[i] != high)
                return QString("turns at %1 (index %2)").arg(v[i]).arg(i);
            ++turns;
        }
    }
    return turns >= 2 ? QString() : QString("%1 turn(s)").arg(turns);
}

} // namespace

class TestSimWaveform : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    PromptRecorder prompts;

private slots:
    void initTestCase() { QDir::setCurrent(qEnvironmentVariable("TARVIK_INSTALL") + "/bin"); }

    void guideExampleDrawsItsTriangle()
    {
        const QByteArray source = guideExample();
        QVERIFY2(source.contains("main"), "the guide has no waveform example");
        Tarvik w(qApp);
        w.show();
        const QString image = simroad::buildOwnProject(w, tmp.path(), "triangle", source);
        QVERIFY(!image.isEmpty());
        const QString elf = QFileInfo(image).path() + "/" + QFileInfo(image).completeBaseName();

        McuPeer peer;
        SimMcuPersona sim(0, 2);
        QString error;
        QVERIFY2(sim.runImage(QFileInfo::exists(elf) ? elf : image, &error), qPrintable(error));
        QByteArray uart; // what the core printed, as the line carries it
        peer.setOutputFilter([&uart](const QByteArray& piece) {
            uart += piece;
            return piece;
        });
        QVERIFY(simroad::connectToSim(w, peer, sim, 115200));

        // As the guide says: Min 0, Max 300, Start.
        KTWaveform* wave = w.waveformWindow;
        wave->ui->miny->setText("0");
        wave->ui->maxy->setText("300");
        QTest::mouseClick(wave->ui->runButton, Qt::LeftButton);
        QVERIFY(wave->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(wave->lastPlotted >= 60, 20000);
        QTest::mouseClick(wave->ui->runButton, Qt::LeftButton);

        QVector<double> plotted;
        QCPGraph* graph = wave->getPlot()->graph(0);
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            plotted.append(it->value);
        QVERIFY2(wave->ui->messageLabel->text().isEmpty(), qPrintable(wave->ui->messageLabel->text()));
        QCOMPARE(wave->getPlot()->yAxis->range(), QCPRange(0, 300));

        // The plot holds what the core printed, in its order, and that is a
        // triangle. Its first sample may be the tail of a line the program
        // began before Start: the run is matched from the second.
        QVERIFY(plotted.size() > 2);
        plotted.removeFirst();
        const QVector<double> printed = printedNumbers(uart);
        QVERIFY(printed.size() >= plotted.size());
        bool found = false;
        for (int at = 0; at + plotted.size() <= printed.size() && !found; ++at)
            found = printed.mid(at, plotted.size()) == plotted;
        QVERIFY2(found, "the plot is not a run of the printed numbers");
        const QString fault = triangleFault(plotted);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(prompts.records.isEmpty());
    }
};

QTEST_MAIN(TestSimWaveform)
#include "test_simwaveform.moc"
