#ifndef KTDEBUGMON_H
#define KTDEBUGMON_H

#include <QByteArray>
#include <QMetaObject>
#include <QScopedPointer>
#include <QVector>
#include <QWidget>

#include "tracehost.h"

class QButtonGroup;
class QColor;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class KTPlotGroup;

// The trace monitor of the "Probe Window" dock: one variable and the
// parameters of its trace. Trace sends "t" and the parameter line over a JTAG
// connection, each acknowledged; the trace blocks that follow ("time value"
// in hexadecimal) become samples of the variable's plot; "T" stops it.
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
    // time is the target's unsigned 32-bit time (carried in an int).
    bool addTraceData(int time, int value);
    bool hasPlotVariable(QString pname, QString name);
    bool addPlotVariable(QString pname, QString name, QString addr);
    // A trace block: two 32-bit hexadecimal numbers split by one blank, the
    // time and the value (FFFFFFFF is -1). False for anything else.
    static bool parseTraceBlock(const QByteArray& data, int& time, int& value);
    // The parameter line of the trace request, carriage return included.
    QByteArray parameterLine() const;
    QString flagsText() const;
    // Trace and Stop talk to the MCU: off while the window waits on it.
    void setLinkFree(bool free);

public slots:
    void trace();
    void stop();
    void trace(QString pname, QString name, QString addr);
    void selectVar(QString pname, QString name, QString addr);

private:
    bool startTrace(const QString& pname, const QString& name, const QString& addr);
    bool sendAcknowledged(const QByteArray& command);
    void paintButtons(bool traceRunning);
    void enableButtons(bool traceRunning);
    // The user's Stop: refused while the window waits on the MCU.
    void stopClicked();
    static void setButtonColour(QPushButton* button, const QColor& colour);

public:
    QScopedPointer<TraceHost> host;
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
    bool starting = false;  // a trace start waits for the MCU
    bool linkFree = true;   // no exchange with the MCU runs
    // The address whose last start the MCU did not acknowledge: Trace tries
    // it again instead of taking the request as a stop.
    QString unstartedAddr;
    // The target's time is an unsigned 32-bit counter that wraps: keys go on
    // past a wrap; a time that goes back otherwise is a new run.
    quint64 timeBase = 0;
    quint32 lastTime = 0;
    bool haveTime = false;
    QVector<QMetaObject::Connection> links;
};

#endif // KTDEBUGMON_H
