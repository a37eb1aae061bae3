#ifndef KTDEBUGMON_H
#define KTDEBUGMON_H

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class KTPlotGroup;
class Tarvik;

// The trace monitor of the "Probe Window" dock: one variable and the
// parameters of its trace.
class KTDebugMon : public QWidget
{
    Q_OBJECT
public:
    explicit KTDebugMon(QWidget* parent = nullptr);
    ~KTDebugMon() override;

    void setMainWindow(Tarvik* tarvik);
    bool isTracing() const { return tracing; }
    void resetPlot();
    KTPlotGroup* getPlotGroup() const { return plotGroup; }

public slots:
    void stop();

public:
    Tarvik* mainWindow = nullptr;
    QLineEdit* moduleEdit;
    QLineEdit* nameEdit;
    QLineEdit* addressEdit;
    QLineEdit* maskEdit;
    QLineEdit* dataEdit;
    QLineEdit* rateEdit;
    QRadioButton* binaryButton;
    QRadioButton* hexButton;
    QRadioButton* decButton;
    QButtonGroup* formatGroup;
    QCheckBox* irqBox;
    QCheckBox* readBox;
    QCheckBox* writeBox;
    QCheckBox* enableBox;
    QCheckBox* resetBox;
    QPushButton* traceButton;
    QPushButton* stopButton;
    QVBoxLayout* mainLayout;
    KTPlotGroup* plotGroup;
    bool tracing = false;
};

#endif // KTDEBUGMON_H
