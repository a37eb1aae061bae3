#include "ktwaveform.h"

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
#include <qcustomplot.h>

namespace {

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

} // namespace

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

    optionBox = new QWidget(plotFrame);
    optionBox->setObjectName("optionBox");
    optionBox->setMaximumHeight(40);
    horizontalLayout_3 = new QHBoxLayout(optionBox);
    horizontalLayout_3->setObjectName("horizontalLayout_3");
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
    horizontalLayout_4->addItem(new QSpacerItem(36, 19, QSizePolicy::Expanding, QSizePolicy::Minimum));
    label_6 = make<QLabel>(filterBox, horizontalLayout_4, "label_6", "Filter Frequency: Low");
    lowF = make<QLineEdit>(filterBox, horizontalLayout_4, "lowF");
    label_7 = make<QLabel>(filterBox, horizontalLayout_4, "label_7", "(Hz) High");
    highF = make<QLineEdit>(filterBox, horizontalLayout_4, "highF");
    label_8 = make<QLabel>(filterBox, horizontalLayout_4, "label_8", "(Hz)");
    plotButton = make<QPushButton>(filterBox, horizontalLayout_4, "plotButton", "Plot");
    QPalette pal = plotButton->palette();
    pal.setColor(QPalette::Button, QColor(170, 0, 255));
    plotButton->setPalette(pal);
    verticalLayout_3->addWidget(filterBox);

    for (QLineEdit* e : {xrange, miny, maxy, yscale, yoffset, lowF, highF})
        e->setSizePolicy(e->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    plotArea = new QWidget(plotFrame);
    plotArea->setObjectName("plotArea");
    verticalLayout_3->addWidget(plotArea, 1);

    QMetaObject::connectSlotsByName(form);
}

KTWaveform::KTWaveform(QWidget* parent) : QWidget(parent), ui(new Ui_KTWaveform)
{
    ui->setupUi(this);
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({50, 100});

    running = false;
    ui->runButton->setText("Start");
    ui->runButton->setStyleSheet("background-color: red; color: white;");
    ui->plotButton->setStyleSheet("background-color: blue; color: white;");

    ui->xrange->setText("1000");
    ui->miny->setText("-100000000");
    ui->maxy->setText("100000000");
    ui->yscale->setText("1");
    ui->yoffset->setText("0");
    ui->lowF->setText("0");
    ui->highF->setText("1000000000");
    lastPlotted = -1;

    setupPlot(QString(), "Time", "Signal");
    plotLayout = new QGridLayout(ui->plotArea);
    plotLayout->addWidget(plotWidget);
    ui->plotArea->show();

    updateTimer = new QTimer();
}

KTWaveform::~KTWaveform()
{
    delete updateTimer;
    delete ui;
}

void KTWaveform::setMainWindow(Tarvik* window)
{
    mainWindow = window;
    connect(ui->sportconfbtn, SIGNAL(clicked(bool)), window, SLOT(on_actionSerial_Port_Configure_triggered()));
}

QCustomPlot* KTWaveform::setupPlot(QString title, QString xLabel, QString yLabel)
{
    plotWidget = new QCustomPlot();
    plotWidget->setAutoAddPlottableToLegend(true);
    QCPGraph* graph = plotWidget->addGraph();
    graph->setPen(QPen(Qt::black, 1));
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, 2));
    graph->setName(title);
    plotWidget->legend->setVisible(false);
    plotWidget->xAxis->setLabel(xLabel);
    plotWidget->yAxis->setLabel(yLabel);
    plotWidget->xAxis->setRange(0, timeRange);
    plotWidget->yAxis->setRange(minY, maxY);
    plotWidget->setInteractions(QCP::iRangeZoom | QCP::iRangeDrag | QCP::iSelectAxes);
    return plotWidget;
}

void KTWaveform::parseSamples(QByteArray data)
{
    if (!running)
        return;
    pendingText += data;
}
