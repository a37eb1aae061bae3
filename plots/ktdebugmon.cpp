/*
 * Builds the trace form and its plots, and runs one trace at a time through a host object that
 * does the talking to the MCU. A start, from the button or from a plot's signal, passes the checks
 * in trace(), then startTrace sends the request and links the trace data. Blocks are decoded by
 * parseTraceBlock and turned into plot samples by addTraceData. Stopping unlinks the data first,
 * then tells the MCU, then resets the form. The flags tracing, starting and linkFree together
 * decide which button can be pressed.
 */
#include "ktdebugmon.h"

#include "ktplotgroup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// A maxWidth of 0 leaves the width unlimited, as for "Mask:".
QLabel* label(QWidget* parent, const char* text, int maxWidth)
{
    auto* l = new QLabel(text, parent);
    if (maxWidth > 0)
        l->setMaximumWidth(maxWidth);
    l->setMaximumHeight(20);
    return l;
}

QLineEdit* field(QWidget* parent, const char* text = "")
{
    auto* e = new QLineEdit(text, parent);
    e->setMaximumSize(50, 20);
    return e;
}

QCheckBox* flag(QWidget* parent, bool checked)
{
    auto* b = new QCheckBox(parent);
    b->setChecked(checked);
    return b;
}

void fixedGap(QHBoxLayout* row)
{
    row->addItem(new QSpacerItem(20, 10, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void stretchGap(QHBoxLayout* row)
{
    row->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

} // namespace

KTDebugMon::KTDebugMon(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mainLayout = new QVBoxLayout(this);

    auto* row1 = new QHBoxLayout();
    moduleEdit = field(this);
    nameEdit = field(this);
    addressEdit = field(this);
    maskEdit = field(this, "FFFFFFFF");
    row1->addWidget(label(this, "Module Name:", 70));
    row1->addWidget(moduleEdit);
    fixedGap(row1);
    row1->addWidget(label(this, "Name:", 50));
    row1->addWidget(nameEdit);
    fixedGap(row1);
    row1->addWidget(label(this, "Address:", 50));
    row1->addWidget(addressEdit);
    fixedGap(row1);
    row1->addWidget(label(this, "Mask:", 0));
    row1->addWidget(maskEdit);
    stretchGap(row1);
    mainLayout->addLayout(row1);

    auto* row2 = new QHBoxLayout();
    dataEdit = field(this, "0");
    rateEdit = field(this, "20");
    binaryButton = new QRadioButton("Binary", this);
    hexButton = new QRadioButton("Hex", this);
    decButton = new QRadioButton("Dec", this);
    hexButton->setChecked(true);
    formatGroup = new QButtonGroup(this);
    formatGroup->addButton(binaryButton, 0);
    formatGroup->addButton(hexButton, 1);
    formatGroup->addButton(decButton, 2);
    row2->addWidget(label(this, "Data:", 50));
    row2->addWidget(dataEdit);
    fixedGap(row2);
    row2->addWidget(label(this, "Sample Rate:", 70));
    row2->addWidget(rateEdit);
    for (QRadioButton* b : {binaryButton, hexButton, decButton}) {
        b->setMaximumHeight(20);
        row2->addWidget(b);
    }
    stretchGap(row2);
    mainLayout->addLayout(row2);

    auto* row3 = new QHBoxLayout();
    irqBox = flag(this, false);
    writeBox = flag(this, true);
    readBox = flag(this, true);
    enableBox = flag(this, true);
    resetBox = flag(this, true);
    const QList<QPair<const char*, QCheckBox*>> flags = {
        {"IRQ", irqBox}, {"WRITE", writeBox}, {"READ", readBox}, {"ENABLE", enableBox}, {"RESET", resetBox}};
    for (int i = 0; i < flags.size(); ++i) {
        if (i > 0)
            fixedGap(row3);
        row3->addWidget(label(this, flags[i].first, 50));
        row3->addWidget(flags[i].second);
    }
    stretchGap(row3);
    traceButton = new QPushButton("Trace", this);
    stopButton = new QPushButton("Stop", this);
    for (QPushButton* b : {traceButton, stopButton}) {
        b->setMaximumHeight(20);
        b->setAutoFillBackground(true);
    }
    // Nothing can be stopped yet; enableButtons takes over from the first start on.
    stopButton->setEnabled(false);
    row3->addWidget(traceButton);
    fixedGap(row3);
    row3->addWidget(stopButton);
    mainLayout->addLayout(row3);

    plotGroup = new KTPlotGroup(this);
    plotGroup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mainLayout->addWidget(plotGroup);

    // trace has two overloads, so each connection must name the one it wants: the button reads the
    // edits, the plot's signal brings its own variable.
    links << connect(traceButton, &QPushButton::clicked, this, qOverload<>(&KTDebugMon::trace))
          << connect(stopButton, &QPushButton::clicked, this, &KTDebugMon::stopClicked)
          << connect(plotGroup, &KTPlotGroup::varTrace, this, qOverload<QString, QString, QString>(&KTDebugMon::trace))
          << connect(plotGroup, &KTPlotGroup::varSelect, this, &KTDebugMon::selectVar);
}

// The plots are deleted here and not left to QWidget's destructor, which would delete them only
// after this class's members are gone.
KTDebugMon::~KTDebugMon()
{
    tracing = false;
    delete plotGroup;
}

// Passing null leaves no host: trace() then returns silently and stop() only resets the form.
void KTDebugMon::setMainWindow(Tarvik* tarvik)
{
    host.reset(tarvik ? createMainWindowTraceHost(tarvik) : nullptr);
}

void KTDebugMon::resetPlot()
{
    plotGroup->reset();
}

bool KTDebugMon::addTraceData(int time, int value)
{
    const quint32 t = quint32(time);
    // The unsigned difference tells a wrap from a restart. From FFFFFFF0 to 10 it is 20 (hex), a
    // small step forward, so the base grows by 2^32 and the sample lands at 4294967312. From 5000
    // to 100 (decimal) it is FFFFECDC, over half the range, so the base returns to 0.
    if (haveTime && t < lastTime) {
        if (quint32(t - lastTime) < 0x80000000u)
            timeBase += Q_UINT64_C(1) << 32; // wrapped
        else
            timeBase = 0; // went back: a new run
    }
    haveTime = true;
    lastTime = t;
    plotGroup->addSample(double(timeBase + t), double(value));
    return true;
}

bool KTDebugMon::parseTraceBlock(const QByteArray& data, int& time, int& value)
{
    // Two blanks in a row give three parts and a trailing blank gives an empty second one; both
    // are refused.
    const QList<QByteArray> parts = data.split(' ');
    if (parts.size() != 2)
        return false;
    bool okTime = false;
    bool okValue = false;
    // 32-bit words of the target: FFFFFFFF is -1.
    const quint32 t = parts[0].toUInt(&okTime, 16);
    const quint32 v = parts[1].toUInt(&okValue, 16);
    if (!okTime || !okValue)
        return false;
    // Written only once both numbers have parsed, so a refused block leaves the caller's variables
    // as they were. "A FFFFFFFF" gives 10 and -1; a time from 80000000 up turns negative here and
    // addTraceData casts it back without loss.
    time = qint32(t);
    value = qint32(v);
    return true;
}

bool KTDebugMon::hasPlotVariable(QString pname, QString name)
{
    return plotGroup->hasPlot(pname + ":" + name);
}

bool KTDebugMon::addPlotVariable(QString pname, QString name, QString addr)
{
    if (!plotGroup->addPlot(pname + ":" + name, addr, "TIME", name))
        return false;
    addressEdit->setText(addr);
    return true;
}

void KTDebugMon::selectVar(QString pname, QString name, QString addr)
{
    moduleEdit->setText(pname);
    nameEdit->setText(name);
    addressEdit->setText(addr);
}

void KTDebugMon::trace(QString pname, QString name, QString addr)
{
    // Checked before stop(), so a request that is refused here does not end the running trace.
    if (starting || (host && host->refuses("Trace")))
        return;
    // Must come before selectVar, because stop() empties the edits that trace() reads next.
    if (tracing)
        stop();
    selectVar(pname, name, addr);
    trace();
}

QString KTDebugMon::flagsText() const
{
    // The boxes as first set (WRITE, READ, ENABLE) give 4 + 2 + 1, sent as "7"; with IRQ too it is
    // "17". RESET is no part of this number: startTrace acts on it itself.
    int flags = 0;
    if (irqBox->isChecked())
        flags += 0x10;
    if (writeBox->isChecked())
        flags += 0x04;
    if (readBox->isChecked())
        flags += 0x02;
    if (enableBox->isChecked())
        flags += 0x01;
    return QString::number(flags, 16);
}

QByteArray KTDebugMon::parameterLine() const
{
    // The order of the fields is the order sent, each as typed and unchecked. With address
    // 20001000 and the other fields as first set, the line is "20001000 0 FFFFFFFF 7 20" and a
    // carriage return.
    const QStringList fields = {addressEdit->text(), dataEdit->text(), maskEdit->text(), flagsText(),
                                rateEdit->text()};
    return fields.join(' ').toLocal8Bit() + "\r";
}

// Green marks the button that fits the trace's state, red the other. repaint() draws at once
// instead of waiting for the event loop.
void KTDebugMon::paintButtons(bool traceRunning)
{
    setButtonColour(stopButton, traceRunning ? Qt::green : Qt::red);
    setButtonColour(traceButton, traceRunning ? Qt::red : Qt::green);
    enableButtons(traceRunning);
    stopButton->repaint();
    traceButton->repaint();
}

void KTDebugMon::enableButtons(bool traceRunning)
{
    stopButton->setEnabled(linkFree && traceRunning);
    traceButton->setEnabled(linkFree && !traceRunning && !starting);
}

// Passing on tracing brings back the right button when the link is free again.
void KTDebugMon::setLinkFree(bool free)
{
    linkFree = free;
    enableButtons(tracing);
}

void KTDebugMon::setButtonColour(QPushButton* button, const QColor& colour)
{
    QPalette pal = button->palette();
    pal.setBrush(QPalette::All, QPalette::Button, QBrush(colour));
    button->setPalette(pal);
}

// One command of the trace request and its acknowledge (bounded).
bool KTDebugMon::sendAcknowledged(const QByteArray& command)
{
    host->sendCommand(command);
    return host->waitWriteAck();
}

void KTDebugMon::trace()
{
    if (starting || !host || host->refuses("Trace"))
        return;
    // Copied now, since a stop() inside startTrace clears these edits.
    const QString pname = moduleEdit->text();
    const QString name = nameEdit->text();
    const QString addr = addressEdit->text();
    // A trace that cannot start says why.
    if (addr.isEmpty())
        return host->printError("Trace: choose a variable with an address first");
    if (host->connectionKind() != 1)
        return host->printError("Trace needs a JTAG connection (the probe samples the variable): set COM = JTAG in "
                                "the project, or type set comm jtag, and connect again");
    if (host->mcuState() == 0)
        return host->printError("Trace: the MCU is not connected");

    // No second start while this one runs: it waits for the MCU in nested loops.
    starting = true;
    traceButton->setEnabled(false);
    const bool started = startTrace(pname, name, addr);
    // Cleared before enableButtons, which keeps Trace off while it is set.
    starting = false;
    if (!started)
        enableButtons(tracing);
}

bool KTDebugMon::startTrace(const QString& pname, const QString& name, const QString& addr)
{
    if (hasPlotVariable(pname, name)) {
        if (plotGroup->currentAddr() == addr && unstartedAddr != addr) {
            // The variable traced last: the request stops it.
            stop();
            return false;
        }
    } else {
        addPlotVariable(pname, name, addr);
    }
    plotGroup->setCurrentVar(addr);
    host->printOutput("trace " + name + " " + addr + " in " + pname);

    // The old curve is cleared and the program run before the trace is requested, so the plot
    // holds only samples of the new run.
    if (resetBox->isChecked()) {
        plotGroup->clearCurrentData();
        host->runProgram();
    }
    // Trace data stays unlinked until both commands are acknowledged. The parameter line goes out
    // only if "t" was.
    host->linkTraceData(false);
    if (!sendAcknowledged("t") || !sendAcknowledged(parameterLine())) {
        host->printError("trace of " + name + " not started: the MCU did not acknowledge");
        unstartedAddr = addr;
        return false;
    }
    unstartedAddr.clear();
    // The new trace's first sample is taken without comparing it to the last trace's time, and its
    // keys start from base 0.
    haveTime = false;
    timeBase = 0;
    host->dropInput();
    host->linkTraceData(true);
    paintButtons(true);
    tracing = true;
    plotGroup->setTimeSyncCheckable(false);
    plotGroup->setViewAllDataCheckable(false);
    plotGroup->replot();
    return true;
}

void KTDebugMon::stopClicked()
{
    // Only the user's click asks the host for leave: stop() itself does not, as the trace calls
    // that use it have asked already.
    if (!host || !host->refuses("Stop"))
        stop();
}

void KTDebugMon::stop()
{
    if (host) {
        host->linkTraceData(false);
        host->clearUartBuffer();
        // Without a link (lost, disconnected) there is nothing to stop there.
        if (host->isPortOpen()) {
            host->dropInput();
            host->resetDecoder();
            // State 0 means no MCU is connected, so no "T" is sent. A missing acknowledge is only
            // reported: the form below is reset either way.
            if (host->mcuState() != 0) {
                host->sendCommand("T");
                if (!host->waitWriteAckFor(100))
                    host->printError("trace stop not acknowledged by the MCU");
            }
        }
    }
    moduleEdit->clear();
    nameEdit->clear();
    addressEdit->clear();
    paintButtons(false);
    tracing = false;
    plotGroup->setTimeSyncCheckable(true);
    plotGroup->setViewAllDataCheckable(true);
}
