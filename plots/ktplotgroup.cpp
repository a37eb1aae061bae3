#include "ktplotgroup.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QSpacerItem>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QFrame* panel(QWidget* parent, const char* name, QFrame::Shadow shadow)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(shadow);
    return f;
}

QTreeWidget* tree(QWidget* parent, const char* name, const char* header)
{
    auto* t = new QTreeWidget(parent);
    t->setObjectName(name);
    t->headerItem()->setText(0, header);
    return t;
}

QCheckBox* box(QWidget* parent, QHBoxLayout* row, const char* name, const char* text)
{
    auto* b = new QCheckBox(text, parent);
    b->setObjectName(name);
    row->addWidget(b);
    return b;
}

} // namespace

void Ui_KTPlotGroup::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName("KTPlotGroup");
    form->resize(1023, 588);
    form->setWindowTitle("Form");

    verticalLayout_2 = new QVBoxLayout(form);
    verticalLayout_2->setObjectName("verticalLayout_2");
    verticalLayout_2->setContentsMargins(2, 2, 2, 2);
    frame = panel(form, "frame", QFrame::Raised);
    horizontalLayout_2 = new QHBoxLayout(frame);
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    splitter = new QSplitter(Qt::Horizontal, frame);
    splitter->setObjectName("splitter");
    splitter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    splitter->setMinimumSize(0, 0);
    splitter->setLayoutDirection(Qt::LeftToRight);
    splitter->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    nameFrame = panel(splitter, "nameFrame", QFrame::Sunken);
    nameFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    nameFrame->setMinimumSize(0, 0);
    verticalLayout = new QVBoxLayout(nameFrame);
    verticalLayout->setObjectName("verticalLayout");
    frame_2 = panel(nameFrame, "frame_2", QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frame_2);
    horizontalLayout->setObjectName("horizontalLayout");
    nameTree = tree(frame_2, "nameTree", "Variables");
    horizontalLayout->addWidget(nameTree);
    verticalLayout->addWidget(frame_2);
    frame_3 = panel(nameFrame, "frame_3", QFrame::Raised);
    horizontalLayout_4 = new QHBoxLayout(frame_3);
    horizontalLayout_4->setObjectName("horizontalLayout_4");
    graphTree = tree(frame_3, "graphTree", "Graphs");
    horizontalLayout_4->addWidget(graphTree);
    verticalLayout->addWidget(frame_3);
    splitter->addWidget(nameFrame);

    plotFrame = panel(splitter, "plotFrame", QFrame::Sunken);
    plotFrame->setMinimumSize(0, 0);
    verticalLayout_3 = new QVBoxLayout(plotFrame);
    verticalLayout_3->setObjectName("verticalLayout_3");
    verticalLayout_3->setSizeConstraint(QLayout::SetNoConstraint);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    optionBox = new QWidget(plotFrame);
    optionBox->setObjectName("optionBox");
    optionBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    optionBox->setMaximumSize(16777215, 40);
    horizontalLayout_3 = new QHBoxLayout(optionBox);
    horizontalLayout_3->setObjectName("horizontalLayout_3");
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    timeSyncBox = box(optionBox, horizontalLayout_3, "timeSyncBox", "Time Sync");
    viewAllDataBox = box(optionBox, horizontalLayout_3, "viewAllDataBox", "View All Data");
    viewLegend = box(optionBox, horizontalLayout_3, "viewLegend", "View Legend");
    verticalLayout_3->addWidget(optionBox);
    plotArea = new QWidget(plotFrame);
    plotArea->setObjectName("plotArea");
    verticalLayout_3->addWidget(plotArea);
    splitter->addWidget(plotFrame);

    horizontalLayout_2->addWidget(splitter);
    verticalLayout_2->addWidget(frame);
    QMetaObject::connectSlotsByName(form);
}

KTPlotGroup::KTPlotGroup(QWidget* parent) : QWidget(parent), ui(new Ui_KTPlotGroup)
{
    ui->setupUi(this);
    ui->nameTree->setColumnCount(1);
    ui->graphTree->setColumnCount(1);
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({50, 100});
    ui->viewLegend->setChecked(true);
}

KTPlotGroup::~KTPlotGroup()
{
    delete ui;
}

QTreeWidget* KTPlotGroup::getNameTree() const
{
    return ui->nameTree;
}
