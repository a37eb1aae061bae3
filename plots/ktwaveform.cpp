/*
 * Plots a stream of hexadecimal sample lines as a live waveform. parseSamples() splits incoming
 * text and stores the numbers in values, with a running index in keys; a timer calls updatePlot(),
 * which sends samples not yet plotted through transformSample() to the graph. A moved x range
 * triggers the redraw, through axisRangeChanged(). start() resets the state of a run, and stop()
 * or a lost port ends it. keys and values have the same length, and sample i has the key i +
 * dropped. Some transforms keep state between samples, so samples have to pass in order.
 */
#include "ktwaveform.h"

#include "ktplotgroup.h"
#include "tarvik.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// The object name set here is what connectSlotsByName() and lookups by name go by. Empty text is
// not passed on, so such a widget keeps its own initial text.
template <typename W>
W* make(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text = QString())
{
    W* w = new W(parent);
    w->setObjectName(name);
    if (!text.isEmpty())
        w->setText(text);
    row->addWidget(w);
    return w;
}

// A graph that draws its crosses with one call of the painter: the strokes
// of one call per cross, without a call's overhead for each of a thousand
// points at every redraw.
class CrossGraph : public QCPGraph
{
public:
    using QCPGraph::QCPGraph;

protected:
    void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                         const QCPScatterStyle& style) const override
    {
        // Other shapes are left to the base class, as the two strokes below make a cross and
        // nothing else.
        if (style.shape() != QCPScatterStyle::ssCross) {
            QCPGraph::drawScatterPlot(painter, scatters, style);
            return;
        }
        applyScattersAntialiasingHint(painter);
        // mPen is the fallback for a scatter style that has no pen of its own.
        style.applyTo(painter, mPen);
        // Half the width of a cross. setupPlot() uses size 2, so w is 1 and a point at (10, 20)
        // gets the lines (9, 19)-(11, 21) and (9, 21)-(11, 19).
        const double w = style.size() / 2.0;
        // Without antialiasing the painter rounds each line to whole pixels.
        if (painter->antialiasing() || painter->modes().testFlag(QCPPainter::pmVectorized)) {
            // Two lines for each point: 1000 points fill 2000 entries, and the loop writes exactly
            // that many through line.
            crosses.resize(2 * scatters.size());
            QLineF* line = crosses.data();
            for (const QPointF& p : scatters) {
                *line++ = QLineF(p.x() - w, p.y() - w, p.x() + w, p.y() + w);
                *line++ = QLineF(p.x() - w, p.y() + w, p.x() + w, p.y() - w);
            }
            painter->drawLines(crosses);
        } else {
            roundedCrosses.resize(2 * scatters.size());
            QLine* line = roundedCrosses.data();
            for (const QPointF& p : scatters) {
                *line++ = QLineF(p.x() - w, p.y() - w, p.x() + w, p.y() + w).toLine();
                *line++ = QLineF(p.x() - w, p.y() + w, p.x() + w, p.y() - w).toLine();
            }
            painter->drawLines(roundedCrosses);
        }
    }

private:
    // Kept from one redraw to the next so that their memory can be reused; mutable because the
    // drawing method is const.
    mutable QVector<QLineF> crosses;
    mutable QVector<QLine> roundedCrosses;
};

// A plot whose first paint buffer starts each redraw filled with the
// background colour, when that is a plain colour, instead of transparent:
// the buffer is then copied to the widget as it stands, not blended, and
// neither the plot nor its parents fill the widget under it.
class WavePlot : public QCustomPlot
{
public:
    WavePlot()
    {
        // QCustomPlot emits beforeReplot before it assigns paint buffers to the layers, so a
        // buffer put in front here is the one the first layer draws on. The type test keeps
        // further ones from piling up with each replot.
        connect(this, &QCustomPlot::beforeReplot, this, [this] {
            if (mPaintBuffers.isEmpty() || !dynamic_cast<OpaqueBuffer*>(mPaintBuffers.first().data()))
                mPaintBuffers.prepend(QSharedPointer<QCPAbstractPaintBuffer>(new OpaqueBuffer(this)));
            // The attribute promises Qt that every pixel gets painted. That holds if the
            // background has no transparency and the viewport fills the widget; otherwise Qt has
            // to fill what lies beneath.
            setAttribute(Qt::WA_OpaquePaintEvent, plainBackground() && viewport() == rect());
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The viewport can differ from the widget until the next replot, so it is compared again
        // here. The base class then paints the background itself before the buffers.
        if (!testAttribute(Qt::WA_OpaquePaintEvent) || viewport() != rect()) {
            QCustomPlot::paintEvent(event);
            return;
        }
        QCPPainter painter(this);
        if (painter.isActive())
            for (const QSharedPointer<QCPAbstractPaintBuffer>& buffer : qAsConst(mPaintBuffers))
                buffer->draw(&painter);
    }

private:
    // A pattern, a pixmap or a colour with alpha below 255 lets something show through, and a
    // buffer filled with it could not be copied as it stands.
    bool plainBackground() const
    {
        return mBackgroundBrush.style() == Qt::SolidPattern && mBackgroundBrush.color().alpha() == 255
               && mBackgroundPixmap.isNull();
    }

    class OpaqueBuffer : public QCPPaintBufferPixmap
    {
    public:
        explicit OpaqueBuffer(WavePlot* plot)
            : QCPPaintBufferPixmap(plot->viewport().size(), plot->bufferDevicePixelRatio()), plot(plot)
        {
        }
        void clear(const QColor& color) override
        {
            // The colour asked for is used only when the background is not plain. The test is made
            // at each clear, so a changed background takes effect with the next replot.
            QCPPaintBufferPixmap::clear(plot->plainBackground() ? plot->mBackgroundBrush.color() : color);
        }

    private:
        // Not owned. The plot holds this buffer in its own list, so it is there whenever the
        // buffer is cleared.
        WavePlot* plot;
    };
};

} // namespace

// Builds the widgets from the outside in: form, frame, splitter and plotFrame, which stacks the
// option row, the filter row and the plot area. The widgets belong to their parents and go with
// the form, while the Ui_KTWaveform object itself is deleted by KTWaveform.
void Ui_KTWaveform::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName("KTWaveform");
    form->resize(1023, 588);
    form->setWindowTitle("Form");

    verticalLayout_2 = new QVBoxLayout(form);
    verticalLayout_2->setObjectName("verticalLayout_2");
    verticalLayout_2->setContentsMargins(2, 2, 2, 2);
    frame = new QFrame(form);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    horizontalLayout_2 = new QHBoxLayout(frame);
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    // Stacked under the terminal the dock is low: its height goes to the plot.
    horizontalLayout_2->setContentsMargins(1, 1, 1, 1);
    splitter = new QSplitter(Qt::Horizontal, frame);
    splitter->setObjectName("splitter");
    splitter->setMinimumSize(0, 0);
    splitter->setLayoutDirection(Qt::LeftToRight);
    splitter->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    plotFrame = new QFrame(splitter);
    plotFrame->setObjectName("plotFrame");
    plotFrame->setFrameShape(QFrame::StyledPanel);
    plotFrame->setFrameShadow(QFrame::Sunken);
    plotFrame->setMinimumSize(0, 0);
    splitter->addWidget(plotFrame);
    horizontalLayout_2->addWidget(splitter);
    verticalLayout_2->addWidget(frame);

    verticalLayout_3 = new QVBoxLayout(plotFrame);
    verticalLayout_3->setObjectName("verticalLayout_3");
    verticalLayout_3->setSizeConstraint(QLayout::SetNoConstraint);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    verticalLayout_3->setSpacing(2);

    optionBox = new QWidget(plotFrame);
    optionBox->setObjectName("optionBox");
    optionBox->setMaximumHeight(40);
    horizontalLayout_3 = new QHBoxLayout(optionBox);
    horizontalLayout_3->setObjectName("horizontalLayout_3");
    horizontalLayout_3->setContentsMargins(2, 1, 2, 1);
    horizontalLayout_3->setSpacing(4);
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    label_3 = make<QLabel>(optionBox, horizontalLayout_3, "label_3", "Time Range");
    xrange = make<QLineEdit>(optionBox, horizontalLayout_3, "xrange");
    label_2 = make<QLabel>(optionBox, horizontalLayout_3, "label_2", "Signal: Min");
    miny = make<QLineEdit>(optionBox, horizontalLayout_3, "miny");
    label = make<QLabel>(optionBox, horizontalLayout_3, "label", "Max");
    maxy = make<QLineEdit>(optionBox, horizontalLayout_3, "maxy");
    label_4 = make<QLabel>(optionBox, horizontalLayout_3, "label_4", "Scale");
    yscale = make<QLineEdit>(optionBox, horizontalLayout_3, "yscale");
    label_5 = make<QLabel>(optionBox, horizontalLayout_3, "label_5", "Offset");
    yoffset = make<QLineEdit>(optionBox, horizontalLayout_3, "yoffset");
    viewAllDataBox = make<QCheckBox>(optionBox, horizontalLayout_3, "viewAllDataBox", "View All Data");
    sportconfbtn = make<QPushButton>(optionBox, horizontalLayout_3, "sportconfbtn", "Configure");
    runButton = make<QPushButton>(optionBox, horizontalLayout_3, "runButton", "Start");
    verticalLayout_3->addWidget(optionBox, 0, Qt::AlignRight);

    filterBox = new QWidget(plotFrame);
    filterBox->setObjectName("filterBox");
    filterBox->setMaximumHeight(40);
    horizontalLayout_4 = new QHBoxLayout(filterBox);
    horizontalLayout_4->setObjectName("horizontalLayout_4");
    horizontalLayout_4->setContentsMargins(2, 1, 2, 1);
    horizontalLayout_4->addItem(new QSpacerItem(36, 19, QSizePolicy::Expanding, QSizePolicy::Minimum));
    label_6 = make<QLabel>(filterBox, horizontalLayout_4, "label_6", "Filter Frequency: Low");
    lowF = make<QLineEdit>(filterBox, horizontalLayout_4, "lowF");
    label_7 = make<QLabel>(filterBox, horizontalLayout_4, "label_7", "(Hz) High");
    highF = make<QLineEdit>(filterBox, horizontalLayout_4, "highF");
    label_8 = make<QLabel>(filterBox, horizontalLayout_4, "label_8", "(Hz)");
    messageLabel = make<QLabel>(filterBox, horizontalLayout_4, "messageLabel", QString());
    messageLabel->setStyleSheet("color: red;");
    plotButton = make<QPushButton>(filterBox, horizontalLayout_4, "plotButton", "Plot");
    QPalette pal = plotButton->palette();
    pal.setColor(QPalette::Button, QColor(170, 0, 255));
    plotButton->setPalette(pal);
    verticalLayout_3->addWidget(filterBox);

    // Only the vertical policy changes, so the fields do not grow in height while their width
    // still follows the limits below.
    for (QLineEdit* e : {xrange, miny, maxy, yscale, yoffset, lowF, highF})
        e->setSizePolicy(e->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // Each field as wide as the numbers it is made for, its first value whole.
    const QFontMetrics metrics(xrange->font());
    // The minimum fits the given text and the maximum fits two more digits, each with 10 pixels to
    // spare. For xrange that is room for "10000" up to "1000000".
    const auto fit = [&metrics](QLineEdit* e, const char* widest) {
        e->setMinimumWidth(metrics.horizontalAdvance(QString(widest)) + 10);
        e->setMaximumWidth(metrics.horizontalAdvance(QString(widest) + "00") + 10);
    };
    fit(xrange, "10000");
    fit(miny, "-100000000");
    fit(maxy, "-100000000");
    fit(yscale, "0.01");
    fit(yoffset, "-100");
    fit(lowF, "1000000000");
    fit(highF, "1000000000");

    plotArea = new QWidget(plotFrame);
    plotArea->setObjectName("plotArea");
    // Room for both axes, their numbers apart, however low the dock is made.
    plotArea->setMinimumHeight(6 * metrics.height() + 20);
    // The stretch of 1 sends spare height to the plot; the two rows above have no stretch and are
    // capped at 40 pixels.
    verticalLayout_3->addWidget(plotArea, 1);

    // Runs last because it searches the finished tree for children by object name.
    QMetaObject::connectSlotsByName(form);
}

KTWaveform::KTWaveform(QWidget* parent) : QWidget(parent), ui(new Ui_KTWaveform)
{
    highPass.clearState();
    lowPass.clearState();
    ui->setupUi(this);
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({50, 100});

    running = false;
    ui->runButton->setText("Start");
    ui->runButton->setStyleSheet("background-color: red; color: white;");
    ui->plotButton->setStyleSheet("background-color: blue; color: white;");

    // These texts are set before the fields are connected, so they call none of the update methods
    // and leave the members behind them as they are.
    ui->xrange->setText("1000");
    ui->miny->setText("-100000000");
    ui->maxy->setText("100000000");
    ui->yscale->setText("1");
    ui->yoffset->setText("0");
    ui->lowF->setText("0");
    ui->highF->setText("1000000000");
    // Index in values of the last sample given to the graph. With -1 for none, updatePlot() begins
    // at 0.
    lastPlotted = -1;

    setupPlot(QString(), "Time", "Signal");
    plotLayout = new QGridLayout(ui->plotArea);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    // The layout makes plotArea the parent of the plot, which was created without one, so the plot
    // is deleted with the form.
    plotLayout->addWidget(plotWidget);
    ui->plotArea->show();

    links << connect(ui->viewAllDataBox, &QCheckBox::clicked, this, &KTWaveform::updatePlot)
          << connect(ui->runButton, &QPushButton::clicked, this, &KTWaveform::runButtonClicked)
          << connect(ui->maxy, &QLineEdit::textChanged, this, &KTWaveform::updateMaxy)
          << connect(ui->miny, &QLineEdit::textChanged, this, &KTWaveform::updateMiny)
          << connect(ui->xrange, &QLineEdit::textChanged, this, &KTWaveform::updateXrange)
          << connect(ui->yscale, &QLineEdit::textChanged, this, &KTWaveform::updateYScale)
          << connect(ui->yoffset, &QLineEdit::textChanged, this, &KTWaveform::updateYOffset)
          << connect(ui->highF, &QLineEdit::textChanged, this, &KTWaveform::updateHighFreq)
          << connect(ui->lowF, &QLineEdit::textChanged, this, &KTWaveform::updateLowFreq)
          << connect(ui->plotButton, &QPushButton::clicked, this, &KTWaveform::replot);

    // Both timers are created without a parent, which is why the destructor deletes them.
    updateTimer = new QTimer();
    links << connect(updateTimer, &QTimer::timeout, this, &KTWaveform::updatePlot);
    // Has to exist before a range of the plot changes, since axisRangeChanged() asks it whether a
    // redraw is already pending.
    redrawTimer = new QTimer();
    redrawTimer->setSingleShot(true);
    links << connect(redrawTimer, &QTimer::timeout, this, &KTWaveform::redraw);
}

KTWaveform::~KTWaveform()
{
    delete updateTimer;
    delete redrawTimer;
    delete ui;
}

// Call it once for a window, since each call adds another connection to the Configure button.
// Without a window, Start still runs, but it neither opens nor watches a port.
void KTWaveform::setMainWindow(Tarvik* window)
{
    mainWindow = window;
    links << connect(ui->sportconfbtn, &QPushButton::clicked, window, &Tarvik::on_actionSerial_Port_Configure_triggered);
}

QCustomPlot* KTWaveform::setupPlot(QString title, QString xLabel, QString yLabel)
{
    plotWidget = new WavePlot();
    plotWidget->setAutoAddPlottableToLegend(true);
    // A QCPGraph registers itself with the plot of its axes, which then owns it, so there is no
    // call of addGraph().
    QCPGraph* graph = new CrossGraph(plotWidget->xAxis, plotWidget->yAxis);
    graph->setPen(QPen(Qt::black, 1));
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, 2));
    graph->setName(title);
    plotWidget->legend->setVisible(false);
    plotWidget->xAxis->setLabel(xLabel);
    plotWidget->yAxis->setLabel(yLabel);
    plotWidget->xAxis->setRange(0, timeRange);
    plotWidget->yAxis->setRange(minY, maxY);
    plotWidget->setInteractions(QCP::iRangeZoom | QCP::iRangeDrag | QCP::iSelectAxes);
    // Everything on one layer, in the layers' order: one painter and one
    // paint buffer a redraw instead of one for each layer.
    for (const char* name : {"background", "grid", "axes", "legend", "overlay"})
        if (QCPLayer* layer = plotWidget->layer(name))
            plotWidget->removeLayer(layer);
    // As many numbers on the signal axis as its height shows apart.
    links << connect(plotWidget, &QCustomPlot::beforeReplot, this, [this] {
        const int label = QFontMetrics(plotWidget->yAxis->tickLabelFont()).height();
        const QMargins margins = plotWidget->axisRect()->margins();
        const int room = plotWidget->height() - margins.top() - margins.bottom();
        // Each number gets twice its text height. With a height of 15, a room of 120 gives 4
        // ticks; 400 gives 13, cut to 5; 40 gives 1, raised to 2.
        const int ticks = qBound(2, room / (2 * label), 5);
        plotWidget->yAxis->ticker()->setTickCount(ticks);
        // While samples stream only the x range moves, and the margins stay: they
        // are laid out again when what they depend on changes (the signal axis,
        // the size, the labels, and the x numbers' magnitude, which decides
        // whether they are written with a power of ten).
        const QCPRange x = plotWidget->xAxis->range();
        // The larger end decides the power of ten. An end at 9999 gives 3 and one at 10000 gives
        // 4, so passing a power of ten lays the margins out again. Below 1 the key uses 0, which
        // also keeps log10 away from 0.
        const double xMagnitude = std::max(std::fabs(x.lower), std::fabs(x.upper));
        const LayoutKey key{plotWidget->yAxis->range(),
                            ticks,
                            plotWidget->size(),
                            x.lower < 0,
                            xMagnitude >= 1 ? int(std::floor(std::log10(xMagnitude))) : 0,
                            plotWidget->xAxis->tickLabelFont(),
                            plotWidget->xAxis->label(),
                            plotWidget->yAxis->label()};
        // With msNone the margins stay at the values last computed, which saves measuring the
        // labels at each redraw.
        plotWidget->axisRect()->setAutoMargins(key == laidOutFor ? QCP::msNone : QCP::msAll);
        laidOutFor = key;
    });
    // QCPAxis has two signals of this name; this picks the one that carries the new and the old
    // range. It is connected after the setRange() calls above, so the first ranges do not reach
    // axisRangeChanged() before redrawTimer exists.
    const auto rangeChanged = qOverload<const QCPRange&, const QCPRange&>(&QCPAxis::rangeChanged);
    links << connect(plotWidget, &QCustomPlot::axisClick, this, &KTWaveform::axisClicked)
          << connect(plotWidget, &QCustomPlot::plottableClick, this, &KTWaveform::plotableClicked)
          << connect(plotWidget->xAxis, rangeChanged, this, &KTWaveform::axisRangeChanged)
          << connect(plotWidget->yAxis, rangeChanged, this, &KTWaveform::axisRangeChanged);
    return plotWidget;
}

bool KTWaveform::isViewAllData() const
{
    return ui->viewAllDataBox->isChecked();
}

void KTWaveform::setViewAllDataCheckable(bool b)
{
    // A change of this state also removes the tick in Qt, without a clicked signal, so the x range
    // follows at the next plotFrom().
    ui->viewAllDataBox->setCheckable(b);
}

// Brings everything that counts samples back to its start together: keys, values, dropped and
// lastPlotted depend on each other. The half line in pendingText goes too, so it cannot join the
// first line of a new run. The message of a refused field stays, as the field still holds that
// text.
void KTWaveform::clearData()
{
    if (QCPGraph* g = KTPlotGroup::firstGraph(plotWidget))
        g->data()->clear();
    plotWidget->replot();
    pendingText.clear();
    keys.clear();
    values.clear();
    dropped = 0;
    lastPlotted = -1;
    refusedLines = 0;
    linesMessage.clear();
    showMessages();
}

// --- Start and Stop

void KTWaveform::runButtonClicked(bool)
{
    if (running)
        stop();
    else
        start();
}

void KTWaveform::setStartEnabled(bool on)
{
    // Stop stays: it only lets go of the samples (and a link Start opened).
    ui->runButton->setEnabled(on || running);
}

// Order matters here: running is set and the old samples are cleared before the link opens,
// because parseSamples() ignores data while running is false and clearData() would discard samples
// that had already arrived.
void KTWaveform::start()
{
    // Start may connect: not while the window waits on the MCU.
    if (mainWindow && mainWindow->exchangeBusy("Start"))
        return;
    running = true;
    ui->runButton->setText("Stop");
    ui->runButton->setStyleSheet("background-color: green; color: white;");
    clearData();
    updateTimer->start(UpdateMs);
    elapsed.start();
    // Scale and Offset are locked during a run: they are applied when a point is added, so a
    // change would leave old and new points on different scales.
    ui->yscale->setEnabled(false);
    ui->yoffset->setEnabled(false);
    ui->highF->setEnabled(true);
    ui->lowF->setEnabled(true);
    runningSum = 0;
    // Zero means not measured yet. designFilters() returns early until parseSamples() has timed
    // the first 1000 samples.
    samplePeriod = 0;
    highPass.clearState();
    lowPass.clearState();
    if (!mainWindow)
        return;
    // An open link is sampled as it is; otherwise Start connects it.
    openedLink = !mainWindow->isPortOpen();
    // openedLink has to be read before the connect, as afterwards the port is open in both cases.
    // stop() uses it to choose between disconnecting and leaving the link alone.
    if (openedLink)
        mainWindow->on_actionConnect_triggered();
    if (!mainWindow->isPortOpen()) {
        // Connect said why; nothing would arrive.
        openedLink = false;
        becomeIdle();
        return;
    }
    mainWindow->disableSportOutput();
}

// Resets the controls and the timer but leaves the link and the samples alone, so the Plot button
// can still draw the finished run. start(), stop() and updatePlot() each deal with openedLink
// themselves.
void KTWaveform::becomeIdle()
{
    running = false;
    ui->runButton->setText("Start");
    ui->runButton->setStyleSheet("background-color: red; color: white;");
    updateTimer->stop();
    ui->yscale->setEnabled(true);
    ui->yoffset->setEnabled(true);
    ui->highF->setEnabled(true);
    ui->lowF->setEnabled(true);
}

void KTWaveform::stop()
{
    becomeIdle();
    if (!mainWindow)
        return;
    // A link that was open before Start stays open, its text shown again.
    if (openedLink)
        mainWindow->on_actionDisconnect_triggered();
    else
        mainWindow->enableSportOutput();
    openedLink = false;
}

// --- samples

bool KTWaveform::parseSampleLine(const QByteArray& line, qint64& value)
{
    int i = 0;
    // A CR left at the start by a line ended LF CR is white space too.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+'))
        negative = line[i++] == '-';
    if (i + 1 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X'))
        i += 2;
    if (i == line.size())
        return false;
    // Magnitude up to 2^63 (the most negative value) without overflow.
    const quint64 limit = quint64(1) << 63;
    quint64 magnitude = 0;
    for (; i < line.size(); ++i) {
        // The cast to uchar is needed because tolower() is undefined for negative char values. The
        // position in the string is the digit's value, and -1 marks a character that is no digit.
        const int digit = QByteArray("0123456789abcdef").indexOf(char(std::tolower(uchar(line[i]))));
        // limit >> 4 is 2^59, the largest magnitude that can take one more digit: times 16 it is
        // exactly 2^63. The check below then refuses any digit above 0 added to that.
        if (digit < 0 || magnitude > (limit >> 4))
            return false;
        magnitude = magnitude * 16 + quint64(digit);
        if (magnitude > limit)
            return false;
    }
    // 2^63 itself exists only as a negative number, so "-8000000000000000" is accepted and the
    // same digits without the minus are not.
    if (!negative && magnitude == limit)
        return false;
    // The subtraction is done unsigned, where it wraps around; negating a signed 2^63 would
    // overflow.
    value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

void KTWaveform::parseSamples(QByteArray data)
{
    if (!running)
        return;
    // Chunks may end anywhere in a line. "1" followed by "2\n" gives the one sample 0x12.
    pendingText += data;
    // A sample line is a few characters: text that never ends its line is dropped, not kept
    // and split again with every chunk.
    if (!data.contains('\n')) {
        if (pendingText.size() > MaxPendingText) {
            qWarning() << "Waveform: no line feed in" << pendingText.size() << "bytes, dropped";
            pendingText.clear();
        }
        return;
    }
    // Microseconds since Start. It is taken once for the chunk, so all lines that came together
    // share the same time.
    const double t = double(elapsed.nsecsElapsed()) / 1000;
    const int refusedBefore = refusedLines;
    // The complete lines are read where they stand; the text after the last
    // line feed waits for the rest of its line.
    int start = 0;
    for (int end = pendingText.indexOf('\n'); end >= 0; start = end + 1, end = pendingText.indexOf('\n', start)) {
        int size = end - start;
        // Without this the CR would count as a character that is no digit and the line would be
        // refused.
        if (size > 0 && pendingText[end - 1] == '\r')
            --size; // CR LF, as the runtime's puts ends its lines
        // Blank lines are skipped and not counted as refused.
        if (size == 0)
            continue;
        // Points into pendingText without copying, so it must not be used once pendingText
        // changes; the remove() comes after the loop.
        const QByteArray line = QByteArray::fromRawData(pendingText.constData() + start, size);
        qint64 value = 0;
        if (!parseSampleLine(line, value)) {
            // Said once a run; the window's message keeps the count.
            if (refusedLines == 0)
                qWarning() << "Invalid hex:" << line.left(64);
            ++refusedLines;
            linesMessage = QString("%1 line(s) refused, not a hexadecimal number: \"%2\"")
                               .arg(refusedLines)
                               .arg(QString::fromLatin1(line.left(40)));
            continue;
        }
        // Counts from the start of the run, dropped samples included, so keys go on rising after
        // dropOldest() has shortened the vectors.
        const int n = values.size() + int(dropped);
        // Reached once in a run, when 1000 samples are stored and the next one is at hand. If that
        // is 1,000,000 microseconds after Start, samplePeriod is 1000. The average of those
        // samples becomes the level that filterSample() works around.
        if (n == 1000 && dropped == 0) {
            samplePeriod = t / 1000;
            double sum = 0;
            for (int i = 0; i < 1000; ++i)
                sum += values[i];
            mean = sum / 1000;
            designFilters(lowFreq, highFreq);
            plotWidget->xAxis->setLabel("Time  (" + QString::number(qint64(samplePeriod)) + "uS)");
        }
        keys.append(n);
        values.append(double(value));
    }
    // Keeps only the unfinished last line. pendingText thus holds no line feed between calls,
    // which lets the check above look for one in the new chunk alone.
    pendingText.remove(0, start);
    if (values.size() > MaxSamples)
        dropOldest();
    // The label is updated once for a chunk, however many of its lines were refused.
    if (refusedLines != refusedBefore)
        showMessages();
}

void KTWaveform::dropOldest()
{
    // Removes a quarter at once, because each removal moves all remaining samples; taking them off
    // one by one would do that for every new sample.
    const int drop = MaxSamples / 4;
    keys.remove(0, drop);
    values.remove(0, drop);
    dropped += drop;
    // The index moves along with the samples: with 25 dropped, 80 becomes 55. If unplotted samples
    // were among those dropped it stops at -1, and plotting goes on from the oldest one kept.
    lastPlotted = std::max(-1, lastPlotted - drop);
    if (QCPGraph* g = KTPlotGroup::firstGraph(plotWidget))
        g->data()->removeBefore(keys.first());
}

// Adds the samples from index from onwards to the graph and moves the x range to the newest one.
// Callers pass either lastPlotted + 1 or 0 after clearing the graph, since any other start would
// repeat or skip points and upset the running state of the transforms.
void KTWaveform::plotFrom(int from)
{
    QCPGraph* g = KTPlotGroup::firstGraph(plotWidget);
    const int n = values.size();
    if (g && from < n) {
        QVector<double> xs;
        QVector<double> ys;
        xs.reserve(n - from);
        ys.reserve(n - from);
        for (int i = from; i < n; ++i) {
            xs.append(keys[i]);
            ys.append(transformSample(i) * yScale + yOffset);
        }
        // The true tells the graph that the keys are already sorted, which saves a sort; keys rise
        // by one from sample to sample.
        g->addData(xs, ys, true);
    }
    lastPlotted = n - 1;
    // With timeRange 1000 and a last key of 4999 the view is 3999 to 4999. Without samples it is 0
    // to timeRange. The changed range brings about the redraw, so none is asked for here.
    const double xmax = n > 0 ? keys.last() : timeRange;
    if (ui->viewAllDataBox->isChecked())
        plotWidget->xAxis->setRange(keys.isEmpty() ? 0 : keys.first(), xmax);
    else
        plotWidget->xAxis->setRange(xmax - timeRange, xmax);
}

void KTWaveform::updatePlot()
{
    // A run ends with its link: a port lost or closed elsewhere leaves nothing to sample.
    if (running && mainWindow && !mainWindow->isPortOpen()) {
        // There is no link left to close, so the flag is cleared. Samples that arrived before the
        // loss are still plotted below.
        openedLink = false;
        becomeIdle();
    }
    plotFrom(lastPlotted + 1);
}

void KTWaveform::replot()
{
    if (QCPGraph* g = KTPlotGroup::firstGraph(plotWidget))
        g->data()->clear();
    // All samples pass through runningMean() again, so its sum has to start from nothing.
    runningSum = 0;
    plotFrom(0);
    // Needed even though plotFrom() sets the range: if the range comes out the same, no signal is
    // sent and the new points would not be drawn.
    plotWidget->replot();
}

// --- fields

namespace {

// Conditions for takeField(), which takes them as plain function pointers. Infinite values and NaN
// are refused there before one of these is asked.
bool anyNumber(double) { return true; }
bool positive(double v) { return v > 0; }
bool nonZero(double v) { return v != 0; }
bool notNegative(double v) { return v >= 0; }
bool atLeastOne(double v) { return v >= 1; }

} // namespace

bool KTWaveform::takeField(QLineEdit* field, const QString& name, bool (*accept)(double), const QString& rule,
                           double& value)
{
    bool ok = false;
    const double v = field->text().toDouble(&ok);
    if (!ok || !std::isfinite(v) || !accept(v)) {
        fieldMessage = name + ": " + rule;
        showMessages();
        return false;
    }
    value = v;
    // One message is shared by all fields, so it tells about the field that was read last.
    fieldMessage.clear();
    showMessages();
    return true;
}

void KTWaveform::showMessages()
{
    QStringList text;
    for (const QString& m : {fieldMessage, linesMessage})
        if (!m.isEmpty())
            text << m;
    ui->messageLabel->setText(text.join("; "));
}

// Min and Max are taken together, so that a range can move past the old one.
void KTWaveform::updateYRange()
{
    // Both are read into locals, so minY and maxY change together or not at all. Going from
    // -10..10 to 20..30, Min 20 is first refused against Max 10; entering Max 30 then takes both.
    double low = 0;
    double high = 0;
    if (!takeField(ui->miny, "Min", anyNumber, "not a number", low)
        || !takeField(ui->maxy, "Max", anyNumber, "not a number", high))
        return;
    if (!(low < high)) {
        fieldMessage = "Min must be below Max";
        showMessages();
        return;
    }
    minY = low;
    maxY = high;
    plotWidget->yAxis->setRange(minY, maxY);
}

void KTWaveform::updateMiny()
{
    updateYRange();
}

void KTWaveform::updateMaxy()
{
    updateYRange();
}

// Affects points added from now on; those already in the graph keep their scale until replot(). A
// scale of 0 would turn the signal into a flat line at the offset.
void KTWaveform::updateYScale()
{
    takeField(ui->yscale, "Scale", nonZero, "not a number other than 0", yScale);
}

void KTWaveform::updateYOffset()
{
    takeField(ui->yoffset, "Offset", anyNumber, "not a number", yOffset);
}

void KTWaveform::updateXrange()
{
    // Runs at each keystroke: typing 1000 shows 1, 10, 100 and then 1000 samples.
    if (takeField(ui->xrange, "Time Range", positive, "not a number above 0", timeRange))
        updatePlot();
}

void KTWaveform::updateLowFreq()
{
    if (takeField(ui->lowF, "Low", notNegative, "not a frequency of 0 or more", lowFreq))
        designFilters(lowFreq, highFreq);
}

void KTWaveform::updateHighFreq()
{
    double high = 0;
    // A cut-off below 1 would make the running mean's window empty.
    if (!takeField(ui->highF, "High", atLeastOne, "not a frequency of 1 or more", high))
        return;
    highFreq = high;
    designFilters(lowFreq, highFreq);
    const int count = values.size();
    // With 5000 samples and High 100, from is 4900 and the sum covers 4900 to 4999, the window
    // that slides on to sample 5000. Taking the smaller value before the cast keeps a very large
    // High from overflowing int.
    const int from = std::max(count - int(std::min(highFreq, double(count))), 0);
    runningSum = 0;
    for (int k = from; k < count; ++k)
        runningSum += values[k];
}

// --- plot interactions

void KTWaveform::axisClicked(QCPAxis* axis, QCPAxis::SelectablePart, QMouseEvent*)
{
    if (!axis)
        return;
    // After a click on an axis, dragging and the wheel act along that axis only. A click on the
    // graph, in plotableClicked(), gives both directions back.
    axis->axisRect()->setRangeDrag(axis->orientation());
    axis->axisRect()->setRangeZoom(axis->orientation());
}

void KTWaveform::plotableClicked(QCPAbstractPlottable* plotable, int, QMouseEvent*)
{
    if (!plotable)
        return;
    QCPAxisRect* rect = plotable->parentPlot()->xAxis->axisRect();
    rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
}

// Limits redraws to one for each RedrawMs. The first change after a quiet time is drawn at once; a
// later one starts the timer for the rest of the interval, and changes that come while it runs are
// covered by that same redraw.
void KTWaveform::axisRangeChanged(const QCPRange&, const QCPRange&)
{
    if (redrawTimer->isActive())
        return;
    const qint64 since = sinceRedraw.isValid() ? sinceRedraw.elapsed() : RedrawMs;
    if (since >= RedrawMs)
        redraw();
    else
        redrawTimer->start(int(RedrawMs - since));
}

void KTWaveform::redraw()
{
    // Cancels a pending redraw, which this one makes needless, and restarts the clock that
    // axisRangeChanged() measures from.
    redrawTimer->stop();
    sinceRedraw.start();
    // Painted with the window's other changes, not at once on its own.
    plotWidget->replot(QCustomPlot::rpQueuedRefresh);
}

void KTWaveform::viewAllDataChecked(bool state)
{
    if (!state)
        return;
    // Replaces the graph's content with the samples as received, without filter, Scale or Offset.
    if (QCPGraph* g = KTPlotGroup::firstGraph(plotWidget))
        g->setData(keys, values, true);
    plotWidget->replot();
}

// --- filters

void KTWaveform::designFilters(double low, double high)
{
    if (samplePeriod == 0 || !(low < high))
        return;
    // samplePeriod is in microseconds, so 1000 gives 1000 Hz. High must then be below 500, half
    // the sample rate, above which the tangent no longer describes a usable cut-off.
    const double fs = 1000000 / samplePeriod;
    if (high >= fs * 0.5)
        return;
    if (highFreq > 1000000 && lowFreq < 0.001)
        return;
    const double twoPi = 6.283185307179586;
    const double sqrt2 = 1.4142135623730951;

    // With fs 1000 and low 10, K is about 0.0314 and D about 1.045, so b0 is about 0.957 and b1
    // about -1.913. b0, b1 and b2 add up to 0, which is what removes a constant level.
    double K = std::tan((low * twoPi / fs) * 0.5);
    double D = sqrt2 * K + 1 + K * K;
    highPass.b0 = 1 / D;
    highPass.b1 = -2 / D;
    highPass.b2 = 1 / D;
    highPass.a1 = 2 * (K * K - 1) / D;
    highPass.a2 = (K * K + (1 - sqrt2 * K)) / D;

    // With fs 1000 and high 100, K is about 0.325, D about 1.565 and b0 about 0.067. The three b
    // values add up to 1 + a1 + a2, about 0.27, so a constant level passes unchanged.
    K = std::tan((high * twoPi / fs) * 0.5);
    D = sqrt2 * K + 1 + K * K;
    lowPass.b0 = K * K / D;
    lowPass.b1 = (K * K + K * K) / D;
    lowPass.b2 = K * K / D;
    lowPass.a1 = 2 * (K * K - 1) / D;
    lowPass.a2 = ((1 - sqrt2 * K) + K * K) / D;
}

double KTWaveform::filterSample(double x)
{
    // The high-pass followed by the low-pass leaves the band between the two cut-offs. The mean is
    // taken off first, so that the filters do not have to settle from a large step, and added back
    // so that the plot stays at the signal's level.
    return mean + lowPass.run(highPass.run(x - mean));
}

// Here High is the length of the window in samples, not a frequency. With High 4 and the samples
// 1, 2, 3, 4, 5 the results are 1, 1.5, 2, 2.5 and then (10 + 5 - 1) / 4 = 3.5. Each call changes
// runningSum, so samples must come once each and in order.
double KTWaveform::runningMean(int i)
{
    const double index = double(i) + double(dropped);
    // Until the window is full, the sum is divided by the number of samples so far. index counts
    // dropped samples too, so a drop does not begin a new filling phase.
    if (highFreq > index) {
        runningSum += values[i];
        return runningSum / (index + 1);
    }
    const int N = int(highFreq);
    // After a drop of old samples the window may reach before the first kept one.
    const double leaving = i - N >= 0 ? values[i - N] : 0;
    runningSum = (values[i] - leaving) + runningSum;
    return runningSum / N;
}

// The two frequencies choose the treatment: High from 1000000 up plots the raw sample, as with the
// first field values; below that, a Low under 0.001 gives the running mean and a higher Low the
// filters. The first two branches change stored state, so this is not a plain lookup and
// plotFrom() calls it once for each sample.
double KTWaveform::transformSample(int i)
{
    if (highFreq < 1000000 && lowFreq < 0.001)
        return runningMean(i);
    if (highFreq < 1000000 && lowFreq >= 0.001)
        return filterSample(values[i]);
    return values[i];
}
