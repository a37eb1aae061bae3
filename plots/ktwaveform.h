#ifndef KTWAVEFORM_H
#define KTWAVEFORM_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QCustomPlot;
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
    QPushButton* plotButton;
    QWidget* plotArea;

    void setupUi(QWidget* form);
};

// The waveform window: plots one signal sent by the MCU as lines of hex text.
class KTWaveform : public QWidget
{
    Q_OBJECT
public:
    explicit KTWaveform(QWidget* parent = nullptr);
    ~KTWaveform() override;

    void setMainWindow(Tarvik* window);
    // One chunk of received UART text; ignored unless sampling.
    void parseSamples(QByteArray data);
    QCustomPlot* setupPlot(QString title, QString xLabel, QString yLabel);
    QCustomPlot* getPlot() const { return plotWidget; }
    bool isRunning() const { return running; }

    Ui_KTWaveform* ui;
    Tarvik* mainWindow = nullptr;
    bool running = false;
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
    QVector<double> keys;
    QVector<double> values;
    QTimer* updateTimer = nullptr;
    QElapsedTimer elapsed;
};

#endif // KTWAVEFORM_H
