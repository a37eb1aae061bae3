#ifndef KTWAVEFORM_H
#define KTWAVEFORM_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QVector>
#include <QWidget>

#include <qcustomplot.h>

class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QVBoxLayout;
class Tarvik;

// The widgets of the waveform window, by object name.
struct Ui_KTWaveform
{
    QVBoxLayout* verticalLayout_2;
    QFrame* frame;
    QHBoxLayout* horizontalLayout_2;
    QSplitter* splitter;
    QFrame* plotFrame;
    QVBoxLayout* verticalLayout_3;
    QWidget* optionBox;
    QHBoxLayout* horizontalLayout_3;
    QLabel* label_3;
    QLineEdit* xrange;
    QLabel* label_2;
    QLineEdit* miny;
    QLabel* label;
    QLineEdit* maxy;
    QLabel* label_4;
    QLineEdit* yscale;
    QLabel* label_5;
    QLineEdit* yoffset;
    QCheckBox* viewAllDataBox;
    QPushButton* sportconfbtn;
    QPushButton* runButton;
    QWidget* filterBox;
    QHBoxLayout* horizontalLayout_4;
    QLabel* label_6;
    QLineEdit* lowF;
    QLabel* label_7;
    QLineEdit* highF;
    QLabel* label_8;
    QLabel* messageLabel;  // refused fields and sample lines
    QPushButton* plotButton;
    QWidget* plotArea;

    void setupUi(QWidget* form);
};

// One second-order filter section (transposed direct form II).
struct FilterSection
{
    double b0 = 1;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;
    double z1 = 0;
    double z2 = 0;

    double run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    void clearState() { z1 = z2 = 0; }
};

// The waveform window: plots one signal sent by the MCU as lines of hex text,
// raw, as a running mean or band-passed (a high-pass section from the low
// cut-off, then a low-pass section from the high one).
class KTWaveform : public QWidget
{
    Q_OBJECT
public:
    // Most samples a run keeps: beyond it the oldest quarter is dropped.
    static constexpr int MaxSamples = 2000000;

    explicit KTWaveform(QWidget* parent = nullptr);
    ~KTWaveform() override;

    void setMainWindow(Tarvik* window);
    // One chunk of received UART text; ignored unless sampling.
    void parseSamples(QByteArray data);
    QCustomPlot* setupPlot(QString title, QString xLabel, QString yLabel);
    QCustomPlot* getPlot() const { return plotWidget; }
    bool isRunning() const { return running; }
    // Start follows the window's busy state.
    void setStartEnabled(bool on);
    bool isViewAllData() const;
    void setViewAllDataCheckable(bool b);
    void clearData();
    // A sample line: a signed 64-bit hexadecimal number (leading blanks, tabs
    // and CRs, a sign and 0x allowed), nothing after it.
    static bool parseSampleLine(const QByteArray& line, qint64& value);

    // Filters.
    void designFilters(double low, double high);
    double filterSample(double x);
    double runningMean(int i);
    // The value drawn for stored sample i, before scale and offset.
    double transformSample(int i);

public slots:
    void replot();

protected slots:
    void axisClicked(QCPAxis* axis, QCPAxis::SelectablePart part, QMouseEvent* ev);
    void plotableClicked(QCPAbstractPlottable* plotable, int dataIndex, QMouseEvent* ev);
    void axisRangeChanged(const QCPRange& newRange, const QCPRange& oldRange);
    void viewAllDataChecked(bool state);
    void runButtonClicked(bool state);
    void updatePlot();
    void updateMiny();
    void updateMaxy();
    void updateYScale();
    void updateYOffset();
    void updateHighFreq();
    void updateLowFreq();
    void updateXrange();

public:
    // A field's number when it is finite and `accept` takes it; otherwise the
    // window says why (`rule`) and false.
    bool takeField(QLineEdit* field, const QString& name, bool (*accept)(double), const QString& rule,
                   double& value);
    void updateYRange();
    void showMessages();
    QString fieldMessage;   // the last refused field, empty when all were taken
    QString linesMessage;   // sample lines refused in this run
    int refusedLines = 0;

    void start();
    void stop();
    void becomeIdle();
    // Adds the samples from index `from` on to the graph and moves the x range.
    void plotFrom(int from);
    void dropOldest();

    Ui_KTWaveform* ui;
    Tarvik* mainWindow = nullptr;
    bool running = false;
    bool openedLink = false; // Start connected the link, so Stop disconnects it
    double timeRange = 1000;
    double minY = -100000000;
    double maxY = 100000000;
    double yScale = 1;
    double yOffset = 0;
    double highFreq = 1000000000;
    double lowFreq = 0;
    int lastPlotted = -1;
    QCustomPlot* plotWidget = nullptr;
    QGridLayout* plotLayout = nullptr;
    QByteArray pendingText;
    static constexpr int MaxPendingText = 4096;  // bytes kept while a line has no line feed
    QVector<double> keys;
    QVector<double> values;
    QTimer* updateTimer = nullptr;
    // New samples go to the plot this often while running: as often as a
    // moving range is drawn, so the window is not woken for nothing; as
    // often as the terminal shows streamed text.
    static constexpr int UpdateMs = 150;
    QElapsedTimer elapsed;
    // A moving range is drawn at most once in RedrawMs: samples arrive one
    // by one, and a plot drawn for each would take the window's time.
    static constexpr int RedrawMs = 150;
    QElapsedTimer sinceRedraw;
    // What the plot's margins were last laid out for.
    struct LayoutKey
    {
        QCPRange y;
        int ticks = 0;
        QSize size;
        bool xNegative = false;
        int xDecade = 0;
        QFont font;
        QString xLabel;
        QString yLabel;
        bool operator==(const LayoutKey& o) const
        {
            return y == o.y && ticks == o.ticks && size == o.size && xNegative == o.xNegative
                   && xDecade == o.xDecade && font == o.font && xLabel == o.xLabel && yLabel == o.yLabel;
        }
    };
    LayoutKey laidOutFor;
    QTimer* redrawTimer = nullptr;
    void redraw();
    FilterSection highPass;
    FilterSection lowPass;
    double mean = 0;
    double samplePeriod = 0;  // microseconds per sample; 0 until measured
    double runningSum = 0;
    qint64 dropped = 0;       // samples of the run dropped for the bound
    QVector<QMetaObject::Connection> links;
};

#endif // KTWAVEFORM_H
