#include "ktdebugmon.h"

#include "ktplotgroup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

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
    stopButton->setEnabled(false);
    row3->addWidget(traceButton);
    fixedGap(row3);
    row3->addWidget(stopButton);
    mainLayout->addLayout(row3);

    plotGroup = new KTPlotGroup(this);
    plotGroup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mainLayout->addWidget(plotGroup);

    connect(stopButton, &QPushButton::clicked, this, &KTDebugMon::stop);
}

KTDebugMon::~KTDebugMon()
{
    tracing = false;
    delete plotGroup;
}

void KTDebugMon::setMainWindow(Tarvik* tarvik)
{
    mainWindow = tarvik;
}

void KTDebugMon::resetPlot() {}

void KTDebugMon::stop()
{
    tracing = false;
    traceButton->setEnabled(true);
    stopButton->setEnabled(false);
}
