// The waveform window: UART sample lines through the real link, the plot,
// the fields, and the filters checked against their closed forms.
#include "monitorrig.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <complex>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "console.h"
#include "ktclicklabel.h"
#include "ktwaveform.h"
#include "persona_monitor.h"
#include "tarvikform.h"

namespace {

using Complex = std::complex<double>;
const double Pi = 3.14159265358979323846;

// The gain of one section at frequency f for the sample rate fs.
Complex response(const FilterSection& s, double f, double fs)
{
    const Complex z1 = std::polar(1.0, -2 * Pi * f / fs);
    return (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
}

// Both poles inside the unit circle (the stability triangle).
bool stable(const FilterSection& s)
{
    return std::fabs(s.a2) < 1 && std::fabs(s.a1) < 1 + s.a2;
}

QVector<double> graphValues(QCustomPlot* plot)
{
    QVector<double> v;
    for (auto it = plot->graph(0)->data()->constBegin(); it != plot->graph(0)->data()->constEnd(); ++it)
        v.append(it->value);
    return v;
}

struct WaveRig : MonitorRig
{
    KTWaveform* wave;
    WaveRig()
    {
        wave = w->waveformWindow;
        chooseLine(115200);
    }
    void clickRun() { QTest::mouseClick(wave->ui->runButton, Qt::LeftButton); }
};

// A window with samples stored as the parser would (no link).
struct Stored
{
    KTWaveform wave;
    explicit Stored(const QVector<double>& samples)
    {
        for (int i = 0; i < samples.size(); ++i) {
            wave.keys.append(i);
            wave.values.append(samples[i]);
        }
    }
};

} // namespace

class TestWaveform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }

    void connectionsAreMade()
    {
        WaveRig r;
        QCOMPARE(r.wave->links.size(), 5 + 11 + 1 + 1);  // the plot, the form, the window, the redraw timer
        for (const QMetaObject::Connection& c : r.wave->links)
            QVERIFY(bool(c));
    }

    // --- sample lines

    void sampleLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << QByteArray("1A") << true << qint64(0x1a);
        QTest::newRow("minus one") << QByteArray("-1") << true << qint64(-1);
        QTest::newRow("leading blanks, prefix") << QByteArray("  0x2b") << true << qint64(0x2b);
        QTest::newRow("plus sign") << QByteArray("+10") << true << qint64(16);
        QTest::newRow("largest") << QByteArray("7fffffffffffffff") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QByteArray("-8000000000000000") << true << std::numeric_limits<qint64>::min();
        QTest::newRow("top bit set") << QByteArray("8000000000000000") << false << qint64(0);
        QTest::newRow("seventeen digits") << QByteArray("10000000000000000") << false << qint64(0);
        QTest::newRow("trailing carriage return") << QByteArray("1A\r") << false << qint64(0);
        QTest::newRow("leading carriage return") << QByteArray("\r90") << true << qint64(0x90);
        QTest::newRow("trailing garbage") << QByteArray("1Azz") << false << qint64(0);
        QTest::newRow("trailing blank") << QByteArray("1A ") << false << qint64(0);
        QTest::newRow("letters beyond F") << QByteArray("GHI") << false << qint64(0);
        QTest::newRow("sign alone") << QByteArray("-") << false << qint64(0);
        QTest::newRow("prefix alone") << QByteArray("0x") << false << qint64(0);
    }
    void sampleLine()
    {
        QFETCH(QByteArray, line);
        qint64 value = 0;
        QFETCH(bool, ok);
        QCOMPARE(KTWaveform::parseSampleLine(line, value), ok);
        QTEST(value, "value");
    }

    void parsing()
    {
        KTWaveform wave;
        wave.parseSamples("1A\n");  // idle: dropped
        QVERIFY(wave.values.isEmpty());
        wave.running = true;
        wave.elapsed.start();
        wave.parseSamples("1A\n2");
        wave.parseSamples("B\n");
        QCOMPARE(wave.values, QVector<double>({0x1a, 0x2b}));
        QCOMPARE(wave.keys, QVector<double>({0, 1}));
        wave.parseSamples("33");  // no line feed: waits
        QCOMPARE(wave.values.size(), 2);
        QCOMPARE(wave.pendingText, QByteArray("33"));
        QVERIFY(wave.ui->messageLabel->text().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid hex:.*XYZ"));
        wave.parseSamples("\n\n1A\r\nXYZ\n-1\n");
        QCOMPARE(wave.values, QVector<double>({0x1a, 0x2b, 0x33, 0x1a, -1}));
        QCOMPARE(wave.keys, QVector<double>({0, 1, 2, 3, 4}));
        // The window says that lines were refused.
        QVERIFY2(wave.ui->messageLabel->text().contains("1 line(s) refused") &&
                     wave.ui->messageLabel->text().contains("XYZ"),
                 qPrintable(wave.ui->messageLabel->text()));
    }

    // Lines ended LF CR or CR LF, in the pieces the link hands over (cut
    // after each CR and LF): every sample taken; lines refused are said once.
    void carriageReturnsInLines_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QVector<double>>("values");
        QTest::newRow("LF CR") << QByteArrayList{"70\n", "\r", "71\n", "\r", "-2\n", "\r"}
                               << QVector<double>({0x70, 0x71, -2});
        QTest::newRow("CR LF") << QByteArrayList{"70\r", "\n", "71\r", "\n"} << QVector<double>({0x70, 0x71});
        QTest::newRow("CR LF CR") << QByteArrayList{"70\r", "\n", "\r", "71\r", "\n", "\r"}
                                  << QVector<double>({0x70, 0x71});
    }
    void carriageReturnsInLines()
    {
        QFETCH(QByteArrayList, pieces);
        KTWaveform wave;
        wave.running = true;
        wave.elapsed.start();
        for (const QByteArray& piece : pieces)
            wave.parseSamples(piece);
        QTEST(wave.values, "values");
        QVERIFY2(wave.ui->messageLabel->text().isEmpty(), qPrintable(wave.ui->messageLabel->text()));
    }

    // What the program sent is what is plotted, in order, however the link
    // cuts the text: every sample once, lines refused left out.
    void plottedAsSentWhateverTheCuts_data()
    {
        QTest::addColumn<int>("longest");
        QTest::newRow("a byte at a time") << 1;
        QTest::newRow("up to 7 bytes") << 7;
        QTest::newRow("up to 64 bytes") << 64;
        QTest::newRow("up to 4000 bytes") << 4000;
    }
    void plottedAsSentWhateverTheCuts()
    {
        QFETCH(int, longest);
        QVector<double> sent;
        QByteArray text;
        const QByteArrayList ends{"\n", "\r\n", "\n\r", "\n\n"};
        quint32 noise = 7;
        for (int i = 0; i < 3000; ++i) {
            noise = noise * 1103515245u + 12345u;
            const qint64 v = qint64(noise >> 8) - (1 << 23);
            sent.append(double(v));
            text += (v < 0 ? "-" + QByteArray::number(-v, 16) : "0x" + QByteArray::number(v, 16)) + ends[i % 4];
            if (i % 500 == 3)
                text += "not a number\n";
        }
        KTWaveform wave;
        wave.running = true;
        wave.elapsed.start();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid hex:.*not a number"));
        for (int at = 0, cut = 0; at < text.size(); at += cut) {
            cut = 1 + int(quint32(at * 2654435761u) % quint32(longest));
            wave.parseSamples(text.mid(at, cut));
            if (at % 5 == 0)
                wave.plotFrom(wave.lastPlotted + 1);
        }
        wave.plotFrom(wave.lastPlotted + 1);
        QCOMPARE(wave.values, sent);
        QCOMPARE(graphValues(wave.getPlot()), sent);
        QCPGraphDataContainer::const_iterator point = wave.getPlot()->graph(0)->data()->constBegin();
        for (int i = 0; i < sent.size(); ++i, ++point)
            QCOMPARE(point->key, double(i));
        QVERIFY(wave.pendingText.isEmpty());
        QVERIFY2(wave.ui->messageLabel->text().startsWith("6 line(s) refused"),
                 qPrintable(wave.ui->messageLabel->text()));
    }

    void refusedLinesSaidOnce()
    {
        static int warnings = 0;
        warnings = 0;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtWarningMsg)
                ++warnings;
        });
        KTWaveform wave;
        wave.running = true;
        wave.elapsed.start();
        for (int i = 0; i < 200; ++i)
            wave.parseSamples("count " + QByteArray::number(i) + "\n\r");
        qInstallMessageHandler(previous);
        QCOMPARE(warnings, 1);
        QVERIFY(wave.values.isEmpty());
        QVERIFY2(wave.ui->messageLabel->text().startsWith("200 line(s) refused"),
                 qPrintable(wave.ui->messageLabel->text()));
    }

    // Text that never ends its line is dropped with a warning; the next line reads.
    void unendedTextBounded()
    {
        KTWaveform wave;
        wave.running = true;
        wave.elapsed.start();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no line feed in"));
        for (int i = 0; i < 2000; ++i)
            wave.parseSamples(QByteArray(16, '7'));
        QVERIFY(wave.pendingText.size() <= KTWaveform::MaxPendingText);
        wave.parseSamples("\n5\n");
        QCOMPARE(wave.values.last(), 5.0);
    }

    // The 1001st sample measures the period and designs the filters.
    void samplePeriodAtTheThousandAndFirst()
    {
        KTWaveform wave;
        wave.running = true;
        wave.lowFreq = 10;
        wave.highFreq = 100;
        QByteArray lines;
        for (int i = 0; i < 1000; ++i)
            lines += QByteArray::number(i % 2 ? 6 : 2, 16) + "\n";
        QElapsedTimer took;  // started first: it outlasts the wave's own clock
        took.start();
        wave.elapsed.start();
        wave.parseSamples(lines);
        QCOMPARE(wave.samplePeriod, 0.0);
        QTest::qSleep(250);
        wave.parseSamples("4\n");
        // 1000 samples in the time taken: microseconds a sample are its milliseconds.
        const double most = double(took.elapsed()) + 1;
        QVERIFY2(wave.samplePeriod >= 250 && wave.samplePeriod <= most,
                 qPrintable(QString("%1, at most %2").arg(wave.samplePeriod).arg(most)));
        QCOMPARE(wave.mean, 4.0);
        QCOMPARE(wave.getPlot()->xAxis->label(),
                 QString("Time  (%1uS)").arg(qint64(wave.samplePeriod)));
        QVERIFY(wave.lowPass.b0 != 1); // designed
    }

    // Start, UART lines from the simulated MCU, the drawing, Stop.
    void waveformRoad()
    {
        WaveRig r;
        MonitorPersona mcu;
        r.peer.setPersona(&mcu);
        r.clickRun();
        QVERIFY(r.wave->isRunning());
        QVERIFY(r->isPortOpen());
        QVERIFY(!r->sportOutput);
        QCOMPARE(r.wave->ui->runButton->text(), QString("Stop"));
        QVERIFY(!r.wave->ui->yscale->isEnabled());

        QByteArray text;
        for (int i = 0; i < 50; ++i)
            text += QByteArray::number(i * 3, 16) + "\r\n";  // the MCU's line ends
        r.peer.send("10\n20\n-5\n");
        QTRY_COMPARE(r.wave->values.size(), 3);
        QCOMPARE(r.wave->values, QVector<double>({16, 32, -5}));
        QTRY_COMPARE(r.wave->lastPlotted, 2);
        QCOMPARE(graphValues(r.wave->getPlot()), QVector<double>({16, 32, -5}));
        QCOMPARE(r.wave->getPlot()->xAxis->range(), QCPRange(2 - 1000, 2));

        // Lines as the runtime's puts0 ends them, carriage return first.
        r.peer.send(text);
        QTRY_COMPARE(r.wave->values.size(), 53);
        QCOMPARE(r.wave->values.last(), double(49 * 3));
        QTRY_COMPARE(r.wave->lastPlotted, 52);
        QVERIFY(r.wave->ui->messageLabel->text().isEmpty());

        // Lines ended LF CR, as the examples print them.
        QByteArray lfcr;
        for (int i = 0; i < 20; ++i)
            lfcr += QByteArray::number(i, 16) + "\n\r";
        r.peer.send(lfcr);
        QTRY_COMPARE(r.wave->values.size(), 73);
        QCOMPARE(r.wave->values.mid(53, 3), QVector<double>({0, 1, 2}));
        QCOMPARE(r.wave->values.last(), double(19));
        QVERIFY(r.wave->ui->messageLabel->text().isEmpty());

        r.clickRun();
        QVERIFY(!r.wave->isRunning());
        QVERIFY(!r->isPortOpen());
        QCOMPARE(r.wave->ui->runButton->text(), QString("Start"));
        QVERIFY(r.wave->ui->yscale->isEnabled());
        QVERIFY(r.prompts.records.isEmpty());
    }

    // Start on the link the user connected samples it as it is (no second
    // open, no box, the state label and the buttons as they were); Stop
    // leaves it connected with the terminal showing the MCU's text again.
    void startOnTheOpenLink()
    {
        WaveRig r;
        MonitorPersona mcu;
        r.peer.setPersona(&mcu);
        r.w->on_actionConnect_triggered();
        QVERIFY(r->isPortOpen());
        r->setMCUState(2);
        r.clickRun();
        QVERIFY(r.wave->isRunning());
        QVERIFY2(r.prompts.records.isEmpty(), qPrintable(r.prompts.texts().join(", ")));
        QCOMPARE(r->ui->mcuStateLabel->text(), QString("MCU Run in Flash"));
        QVERIFY(r->ui->sportdisconbtn->isEnabled());
        QVERIFY(!r->ui->sportconbtn->isEnabled());
        r.peer.send("10\n20\n");
        QTRY_COMPARE(r.wave->values, QVector<double>({16, 32}));

        r.clickRun();
        QVERIFY(!r.wave->isRunning());
        QVERIFY(r->isPortOpen());
        QVERIFY(r->sportOutput);
        QCOMPARE(r->ui->mcuStateLabel->text(), QString("MCU Run in Flash"));
        QVERIFY(r->ui->sportdisconbtn->isEnabled());
        r.peer.send("still here\n");
        QTRY_VERIFY(r->getSportWindow()->toPlainText().contains("still here"));
    }

    // A link lost while sampling ends the run: the button offers Start again.
    void lostLinkEndsTheRun()
    {
        WaveRig r;
        MonitorPersona mcu;
        r.peer.setPersona(&mcu);
        r.clickRun();
        QVERIFY(r.wave->isRunning());
        r.peer.hangUp();
        QTRY_VERIFY(!r->isPortOpen());
        QTRY_VERIFY(!r.wave->isRunning());
        QCOMPARE(r.wave->ui->runButton->text(), QString("Start"));
        QVERIFY(!r.wave->updateTimer->isActive());
    }

    // Start looks at Connect: a port that does not open leaves the window
    // idle, with one box. A line whose device is missing (a locked
    // pseudo-terminal fails its open with an input/output error, as a serial
    // device without its hardware does) is no port lost on top of it.
    void startWithoutALink_data()
    {
        QTest::addColumn<bool>("deviceMissing");
        QTest::newRow("no such file") << false;
        QTest::newRow("device missing") << true;
    }
    void startWithoutALink()
    {
        QFETCH(bool, deviceMissing);
        WaveRig r;
        QString line = "/dev/no-such-line";
        const int locked = deviceMissing ? posix_openpt(O_RDWR | O_NOCTTY) : -1;
        if (deviceMissing) {
            QVERIFY(locked >= 0 && grantpt(locked) == 0);
            line = QString::fromLocal8Bit(ptsname(locked));
        }
        r.w->settingsDialog->ui->serialPortInfoListBox->setEditText(line);
        r.w->settingsDialog->updateSettings();
        r.clickRun();
        McuPeer::spin(300); // a report of a lost port would come queued
        if (locked >= 0)
            close(locked);
        QCOMPARE(r.prompts.titles(), QStringList({"Error"}));
        QVERIFY(!r.wave->isRunning());
        QCOMPARE(r.wave->ui->runButton->text(), QString("Start"));
        QVERIFY(!r.wave->updateTimer->isActive());
        QVERIFY(r.wave->ui->yscale->isEnabled());
    }

    void fields()
    {
        Stored s({1, 2, 3, 4, 5, 6});
        KTWaveform& w = s.wave;
        w.ui->xrange->setText("abc");
        QCOMPARE(w.timeRange, 1000.0);
        w.ui->xrange->setText("3");
        QCOMPARE(w.timeRange, 3.0);
        QCOMPARE(w.getPlot()->xAxis->range(), QCPRange(2, 5));
        QTest::mouseClick(w.ui->viewAllDataBox, Qt::LeftButton);
        QCOMPARE(w.getPlot()->xAxis->range(), QCPRange(0, 5));
        w.ui->miny->setText("-7");
        w.ui->maxy->setText("9");
        QCOMPARE(w.getPlot()->yAxis->range(), QCPRange(-7, 9));
        w.ui->maxy->setText("x");
        QCOMPARE(w.maxY, 9.0);

        // Scale and offset, then Plot redraws the whole run.
        w.ui->yscale->setText("2");
        w.ui->yoffset->setText("10");
        QTest::mouseClick(w.ui->plotButton, Qt::LeftButton);
        QCOMPARE(graphValues(w.getPlot()), QVector<double>({12, 14, 16, 18, 20, 22}));
    }

    // Texts that would freeze or empty the view are refused with a message;
    // the value before stays.
    void fieldsRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        for (const char* f : {"xrange", "miny", "maxy", "yscale", "yoffset", "lowF", "highF"}) {
            QTest::newRow(qPrintable(QString(f) + " nan")) << f << "nan";
            QTest::newRow(qPrintable(QString(f) + " inf")) << f << "inf";
            QTest::newRow(qPrintable(QString(f) + " -inf")) << f << "-inf";
            QTest::newRow(qPrintable(QString(f) + " letters")) << f << "abc";
        }
        QTest::newRow("xrange 0") << "xrange" << "0";
        QTest::newRow("xrange negative") << "xrange" << "-5";
        QTest::newRow("miny at max") << "miny" << "100000000";
        QTest::newRow("maxy below min") << "maxy" << "-200000000";
        QTest::newRow("yscale 0") << "yscale" << "0";
        QTest::newRow("lowF negative") << "lowF" << "-1";
    }
    void fieldsRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        Stored s({1, 2, 3});
        KTWaveform& w = s.wave;
        const auto members = [&] {
            return QVector<double>{w.timeRange, w.minY, w.maxY, w.yScale, w.yOffset, w.lowFreq, w.highFreq};
        };
        const QVector<double> before = members();
        const QCPRange xBefore = w.getPlot()->xAxis->range();
        const QCPRange yBefore = w.getPlot()->yAxis->range();
        w.findChild<QLineEdit*>(field)->setText(text);
        QCOMPARE(members(), before);
        QCOMPARE(w.getPlot()->xAxis->range(), xBefore);
        QCOMPARE(w.getPlot()->yAxis->range(), yBefore);
        QVERIFY(!w.ui->messageLabel->text().isEmpty());
        // A good text takes the message away.
        w.findChild<QLineEdit*>(field)->setText(field == "miny" ? "-5" : "5");
        QVERIFY2(w.ui->messageLabel->text().isEmpty(), qPrintable(w.ui->messageLabel->text()));
    }

    // A range beyond the old one is taken once both ends are typed.
    void yRangeMovesPastTheOld()
    {
        Stored s({1});
        s.wave.ui->miny->setText("200000000");
        s.wave.ui->maxy->setText("300000000");
        QCOMPARE(s.wave.getPlot()->yAxis->range(), QCPRange(2e8, 3e8));
        QVERIFY(s.wave.ui->messageLabel->text().isEmpty());
    }

    // --- filters

    void coefficientsStartAsPassThrough()
    {
        KTWaveform w;
        for (double x : {-3.0, 0.0, 7.5, 1e9})
            QCOMPARE(w.filterSample(x), x);
    }

    void closedForms_data()
    {
        QTest::addColumn<double>("period");  // microseconds
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("10 kHz, 50..1000 Hz") << 100.0 << 50.0 << 1000.0;
        QTest::newRow("10 kHz, 1..4000 Hz") << 100.0 << 1.0 << 4000.0;
        QTest::newRow("1 kHz, 0.5..10 Hz") << 1000.0 << 0.5 << 10.0;
        QTest::newRow("48 kHz, 300..3400 Hz") << 1e6 / 48000 << 300.0 << 3400.0;
    }
    void closedForms()
    {
        QFETCH(double, period);
        QFETCH(double, low);
        QFETCH(double, high);
        KTWaveform w;
        w.samplePeriod = period;
        w.lowFreq = low;
        w.highFreq = high;
        w.designFilters(low, high);
        const double fs = 1e6 / period;
        const double halfPower = 1 / std::sqrt(2.0);
        // Low-pass: unit gain at DC, half power at its cut-off, nothing at Nyquist.
        QVERIFY(std::abs(std::abs(response(w.lowPass, 0, fs)) - 1) < 1e-9);
        QVERIFY(std::abs(std::abs(response(w.lowPass, high, fs)) - halfPower) < 1e-9);
        QVERIFY(std::abs(response(w.lowPass, fs / 2, fs)) < 1e-9);
        // High-pass: nothing at DC, half power at its cut-off, unit gain at Nyquist.
        QVERIFY(std::abs(response(w.highPass, 0, fs)) < 1e-9);
        QVERIFY(std::abs(std::abs(response(w.highPass, low, fs)) - halfPower) < 1e-9);
        QVERIFY(std::abs(std::abs(response(w.highPass, fs / 2, fs)) - 1) < 1e-9);
        QVERIFY(stable(w.lowPass));
        QVERIFY(stable(w.highPass));

        // The running filter: a sine in the middle of the band keeps the
        // closed-form gain once the sections have settled.
        const double f = std::sqrt(low * high);
        const double gain = std::abs(response(w.highPass, f, fs) * response(w.lowPass, f, fs));
        w.mean = 3;
        const int settle = int(20 * fs / low);
        const int cycles = int(4 * fs / f);
        double peak = 0;
        for (int i = 0; i < settle + cycles; ++i) {
            const double y = w.filterSample(3 + std::sin(2 * Pi * f * i / fs)) - 3;
            if (i >= settle)
                peak = std::max(peak, std::fabs(y));
        }
        QVERIFY2(std::fabs(peak - gain) < 0.01, qPrintable(QString("%1 vs %2").arg(peak).arg(gain)));
    }

    void constantAtTheMeanStays()
    {
        KTWaveform w;
        w.samplePeriod = 100;
        w.lowFreq = 10;
        w.highFreq = 1000;
        w.designFilters(10, 1000);
        w.mean = 42;
        for (int i = 0; i < 100; ++i)
            QCOMPARE(w.filterSample(42), 42.0);
    }

    void refusedDesigns_data()
    {
        QTest::addColumn<double>("period");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("no period yet") << 0.0 << 10.0 << 100.0;
        QTest::newRow("low equals high") << 100.0 << 100.0 << 100.0;
        QTest::newRow("low above high") << 100.0 << 200.0 << 100.0;
        QTest::newRow("high at half the rate") << 100.0 << 10.0 << 5000.0;
        QTest::newRow("high above 1 MHz, low below 0.001") << 0.1 << 0.0001 << 2000000.0;
    }
    void refusedDesigns()
    {
        KTWaveform w;
        w.samplePeriod = 100;
        w.lowFreq = 10;
        w.highFreq = 1000;
        w.designFilters(10, 1000);
        const FilterSection lp = w.lowPass;
        const FilterSection hp = w.highPass;
        QFETCH(double, period);
        QFETCH(double, low);
        QFETCH(double, high);
        w.samplePeriod = period;
        w.lowFreq = low;
        w.highFreq = high;
        w.designFilters(low, high);
        QCOMPARE(w.lowPass.b0, lp.b0);
        QCOMPARE(w.lowPass.a1, lp.a1);
        QCOMPARE(w.highPass.b0, hp.b0);
        QCOMPARE(w.highPass.a2, hp.a2);
    }

    void transformChoice_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QString>("mode");
        QTest::newRow("defaults: raw") << 0.0 << 1e9 << "raw";
        QTest::newRow("high 1000000 exactly: raw") << 0.0 << 1e6 << "raw";
        QTest::newRow("high below: mean") << 0.0 << 4.0 << "mean";
        QTest::newRow("low 0.001: band-pass") << 0.001 << 100.0 << "band";
    }
    void transformChoice()
    {
        Stored s({1, 5, 9, 13, 17, 21});
        KTWaveform& w = s.wave;
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QString, mode);
        w.lowFreq = low;
        w.highFreq = high;
        w.lowPass.b0 = 0.5; // a band-pass that halves
        const double v = w.transformSample(0);
        if (mode == "raw")
            QCOMPARE(v, 1.0);
        else if (mode == "mean")
            QCOMPARE(v, 1.0); // the mean of the first sample
        else
            QCOMPARE(v, 0.5);
        if (mode == "mean") {
            QCOMPARE(w.transformSample(1), 3.0);
            QCOMPARE(w.transformSample(2), 5.0);
        }
    }

    void runningMean_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<QVector<double>>("means");
        // Samples 1, 5, 9, 13, 17, 21, 25.
        QTest::newRow("4") << 4.0 << QVector<double>({1, 3, 5, 7, 11, 15, 19});
        // 4.5: filling while i < 4.5 (five samples summed), then windows of
        // four that keep the extra sample in the sum.
        QTest::newRow("4.5") << 4.5 << QVector<double>({1, 3, 5, 7, 9, 61 / 4.0, 77 / 4.0});
        QTest::newRow("1") << 1.0 << QVector<double>({1, 5, 9, 13, 17, 21, 25});
    }
    void runningMean()
    {
        Stored s({1, 5, 9, 13, 17, 21, 25});
        QFETCH(double, window);
        s.wave.highFreq = window;
        QFETCH(QVector<double>, means);
        for (int i = 0; i < means.size(); ++i)
            QCOMPARE(s.wave.runningMean(i), means[i]);
    }

    // A high cut-off below 1 would give the mean an empty window: refused.
    void highCutOffBelowOne()
    {
        Stored s({1, 2, 3});
        s.wave.ui->highF->setText("0.5");
        QCOMPARE(s.wave.highFreq, 1e9);
        s.wave.ui->highF->setText("0");
        QCOMPARE(s.wave.highFreq, 1e9);
        s.wave.ui->highF->setText("2");
        QCOMPARE(s.wave.highFreq, 2.0);
        QCOMPARE(s.wave.runningSum, 5.0); // re-seeded with the last two samples
    }

    void samplesAreBounded()
    {
        KTWaveform wave;
        wave.running = true;
        wave.elapsed.start();
        QByteArray chunk;
        for (int i = 0; i < 100000; ++i)
            chunk += "7\n";
        const int chunks = KTWaveform::MaxSamples / 100000 + 3;
        for (int c = 0; c < chunks; ++c) {
            wave.parseSamples(chunk);
            wave.plotFrom(wave.lastPlotted + 1);
        }
        QVERIFY(wave.values.size() <= KTWaveform::MaxSamples);
        QCOMPARE(wave.keys.last(), double(chunks * 100000 - 1));
        QVERIFY(wave.getPlot()->graph(0)->dataCount() <= KTWaveform::MaxSamples);
        QCOMPARE(wave.getPlot()->graph(0)->data()->constBegin()->key, wave.keys.first());
    }

    // Samples that arrive one by one move the range with each; the plot is
    // drawn for a few of them, and the last range is drawn in the end.
    void movingRangeDrawnInFewReplots()
    {
        KTWaveform wave;
        wave.running = true;
        wave.elapsed.start();
        int replots = 0;
        connect(wave.getPlot(), &QCustomPlot::afterReplot, this, [&replots] { ++replots; });
        const int samples = 200;
        for (int i = 0; i < samples; ++i) {
            wave.parseSamples(QByteArray::number(i, 16) + "\n");
            wave.plotFrom(wave.lastPlotted + 1);  // the update timer's step
        }
        QCOMPARE(wave.lastPlotted, samples - 1);
        QCOMPARE(wave.getPlot()->xAxis->range(), QCPRange(samples - 1 - 1000, samples - 1));
        QVERIFY2(replots < samples / 10, qPrintable(QString("%1 replots").arg(replots)));
        const int before = replots;
        QTRY_VERIFY(replots > before);  // the newest range is drawn
    }

    // The plot shows the curve and its crosses as QCustomPlot's own graph
    // draws them: sparse and dense points, a smooth and a jumping signal, on
    // the screen and in a scaled export, with antialiasing and without.
    // A sine of the given samples, with jumps of up to 511 when asked, as a
    // program prints them, plotted between -600 and 900.
    static void plotSine(KTWaveform& wave, int samples, bool jumps)
    {
        wave.running = true;
        wave.elapsed.start();
        QByteArray lines;
        quint32 noise = 1;
        for (int i = 0; i < samples; ++i) {
            noise = noise * 1103515245u + 12345u;
            const qint64 v = qint64(std::lround(std::sin(i / 7.0) * 300)) + (jumps ? qint64(noise >> 23) : 0);
            lines += (v < 0 ? "-" + QByteArray::number(-v, 16) : QByteArray::number(v, 16)) + "\n";
        }
        wave.ui->miny->setText("-600");
        wave.ui->maxy->setText("900");
        wave.parseSamples(lines);
        wave.plotFrom(0);
    }

    void drawnAsQCustomPlotDraws_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("jumps");
        QTest::addColumn<bool>("antialiased");
        QTest::addColumn<double>("scale");
        QTest::newRow("40 points, smooth") << 40 << false << true << 1.0;
        QTest::newRow("40 points, jumps") << 40 << true << true << 1.0;
        QTest::newRow("1000 points, jumps") << 1000 << true << true << 1.0;
        QTest::newRow("3000 points, jumps") << 3000 << true << true << 1.0;
        QTest::newRow("40 points, jumps, not antialiased") << 40 << true << false << 1.0;
        QTest::newRow("1000 points, jumps, not antialiased") << 1000 << true << false << 1.0;
        QTest::newRow("40 points, jumps, export at twice the size") << 40 << true << true << 2.0;
        QTest::newRow("1000 points, jumps, export at twice the size") << 1000 << true << true << 2.0;
    }
    void drawnAsQCustomPlotDraws()
    {
        QFETCH(int, samples);
        QFETCH(bool, jumps);
        QFETCH(bool, antialiased);
        QFETCH(double, scale);
        KTWaveform wave;
        wave.ui->xrange->setText(QString::number(samples));
        plotSine(wave, samples, jumps);
        QCustomPlot* plot = wave.getPlot();
        plot->resize(900, 300);
        QCPGraph* shown = plot->graph(0);
        shown->setAntialiasedScatters(antialiased);
        const auto image = [plot, scale] {
            if (scale != 1)
                return plot->toPixmap(0, 0, scale).toImage();
            plot->replot();
            return plot->grab().toImage();
        };
        const QImage drawn = image();

        auto* reference = new QCPGraph(plot->xAxis, plot->yAxis);
        reference->setPen(shown->pen());
        reference->setScatterStyle(shown->scatterStyle());
        reference->setAntialiased(shown->antialiased());
        reference->setAntialiasedScatters(antialiased);
        reference->data()->set(*shown->data());
        QCOMPARE(reference->dataCount(), samples);
        plot->removeGraph(shown);
        const QImage expected = image();
        QCOMPARE(drawn.size(), expected.size());
        int differ = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                differ += drawn.pixel(x, y) != expected.pixel(x, y);
        QVERIFY2(differ == 0, qPrintable(QString("%1 pixels differ").arg(differ)));
    }

    // The shown plot paints only its opaque buffer, with nothing under it:
    // it shows what QCustomPlot's own painting, background first, shows.
    void shownAsPainted_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QSize>("resizedTo");
        QTest::newRow("white") << QColor(Qt::white) << QSize();
        QTest::newRow("dark") << QColor(20, 30, 40) << QSize();
        QTest::newRow("white, resized") << QColor(Qt::white) << QSize(700, 450);
    }
    void shownAsPainted()
    {
        QFETCH(QColor, background);
        QFETCH(QSize, resizedTo);
        KTWaveform wave;
        plotSine(wave, 300, false);
        QCustomPlot* plot = wave.getPlot();
        plot->setBackground(QBrush(background));
        wave.resize(1000, 500);
        wave.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wave));
        plot->replot();
        if (resizedTo.isValid())
            wave.resize(resizedTo); // the plot laid out and drawn again by the resize alone
        QVERIFY(plot->testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage shown = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        plot->setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage painted = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), plot->size());
        QVERIFY(shown == painted);
        QCOMPARE(shown.pixelColor(shown.width() - 1, shown.height() - 1), background);
    }

    // While samples stream the plot keeps its margins; they stay those that
    // QCustomPlot's own layout gives, also when the signal range, the size or
    // the magnitude of the x numbers (written with a power of ten from a
    // million on) changes.
    void marginsAsLaidOut()
    {
        KTWaveform wave;
        wave.running = true;
        wave.elapsed.start();
        QCustomPlot* plot = wave.getPlot();
        plot->resize(900, 300);
        QCPAxisRect* rect = plot->axisRect();
        const auto check = [&](const char* step) {
            plot->replot();
            const QMargins kept = rect->margins();
            wave.laidOutFor = {};  // lay out anew
            plot->replot();
            const QMargins laidOut = rect->margins();
            QVERIFY2(kept == laidOut, qPrintable(QString("%1: kept %2 %3 %4 %5, laid out %6 %7 %8 %9")
                                                     .arg(step)
                                                     .arg(kept.left()).arg(kept.top())
                                                     .arg(kept.right()).arg(kept.bottom())
                                                     .arg(laidOut.left()).arg(laidOut.top())
                                                     .arg(laidOut.right()).arg(laidOut.bottom())));
        };
        QByteArray lines;
        for (int i = 0; i < 1500; ++i)
            lines += QByteArray::number(i % 50, 16) + "\n";
        wave.parseSamples(lines);
        wave.plotFrom(0);
        plot->replot();
        for (int i = 0; i < 20; ++i) {
            wave.parseSamples("7\n8\n");
            wave.plotFrom(wave.lastPlotted + 1);
            check("streaming");
        }
        wave.ui->miny->setText("-1000000000000");
        check("wide signal range");
        wave.ui->miny->setText("-5");
        wave.ui->maxy->setText("60");
        check("narrow signal range");
        plot->resize(700, 180);
        check("smaller plot");
        plot->xAxis->setRange(999000, 1000000);
        check("a million samples");
        plot->xAxis->setRange(99999000, 100000000);
        check("a hundred million samples");
        wave.ui->viewAllDataBox->click();
        check("all data");
    }

    // The window as it first opens, the terminal and the waveform docks
    // shown at its right: the plot has room for its axes, and the numbers
    // of each axis stand apart from each other.
    void plotRoomInTheDefaultLayout_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("terminal shown") << true;
        QTest::newRow("waveform alone") << false;
    }
    void plotRoomInTheDefaultLayout()
    {
        QFETCH(bool, terminal);
        Tarvik w(qApp);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (terminal)
            w.ui->actionSerial_Port_Window->trigger();
        w.ui->actionWaveform_Window->trigger();
        QTest::qWait(50);
        QCustomPlot* plot = w.waveformWindow->getPlot();
        plot->replot();
        if (qEnvironmentVariableIsSet("TARVIK_GRAB"))
            w.grab().save(qEnvironmentVariable("TARVIK_GRAB") + "/" + QTest::currentDataTag() + ".png");
        // The window keeps its first size: the docks fit in it.
        QCOMPARE(w.size(), QSize(1409, 672));
        const QRect area = plot->axisRect()->rect();
        for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
            const QFontMetrics metrics(axis->tickLabelFont());
            const QVector<double> ticks = axis->tickVector();
            QVERIFY2(ticks.size() >= 3, qPrintable(QString::number(ticks.size())));
            const bool across = axis == plot->xAxis;
            // Room for the axis's numbers: three at least, each label clear of the next.
            const int room = across ? area.width() : area.height();
            QVERIFY2(room >= 3 * metrics.height(), qPrintable(QString("%1 px").arg(room)));
            for (int i = 1; i < ticks.size(); ++i) {
                const double gap = std::fabs(axis->coordToPixel(ticks[i]) - axis->coordToPixel(ticks[i - 1]));
                const QVector<QString> labels = axis->tickVectorLabels().mid(i - 1, 2);
                const double need = across ? (metrics.horizontalAdvance(labels.value(0))
                                              + metrics.horizontalAdvance(labels.value(1))) / 2.0
                                           : metrics.height();
                QVERIFY2(gap >= need, qPrintable(QString("%1 px between %2 and %3").arg(gap).arg(labels.value(0),
                                                                                          labels.value(1))));
            }
        }
        // Each field shows its first value whole.
        for (QLineEdit* field : w.waveformWindow->findChildren<QLineEdit*>())
            QVERIFY2(QFontMetrics(field->font()).horizontalAdvance(field->text()) + 6 <= field->width(),
                     qPrintable(field->objectName() + " " + field->text()));
    }
};

QTEST_MAIN(TestWaveform)
#include "test_waveform.moc"
