/*
 * Builds the designer window around one chip view and hands zooming, chip-file loading and code
 * generation on to that view. The constructor runs setupUi before anything else, because the
 * connections and the view's link back to the window need the objects it creates. hasDesign and
 * hideEvent ask the view for its blocks at each call; the window keeps no list of its own.
 */
#include "ktdesign.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QHideEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "ktblock.h"
#include "ktblockconfdialog.h"
#include "ktchipview.h"

// Widgets, layouts and actions get the window or one of its descendants as parent, so Qt deletes
// them with the window and this struct merely points to them.
void Ui_KTDesign::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName("KTDesign");
    window->resize(800, 600);
    auto tr = [](const char* text) { return QCoreApplication::translate("KTDesign", text); };
    window->setWindowTitle(tr("Design"));
    QIcon icon;
    icon.addFile(":/images/tarvik.png", QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(":/images/tarvik.png", QSize(), QIcon::Normal, QIcon::On);
    window->setWindowIcon(icon);

    auto makeAction = [&](const char* name, const char* text, const char* tip, const char* iconFile) {
        auto* action = new QAction(window);
        action->setObjectName(name);
        action->setText(tr(text));
        action->setToolTip(tr(tip));
        action->setIcon(QIcon(iconFile));
        return action;
    };
    actionZoom_In = makeAction("actionZoom_In", "Zoom In", "zoom in", ":/images/zoom_in.png");
    actionZoom_Out = makeAction("actionZoom_Out", "Zoom Out", "Zoom Out", ":/images/zoom_out.png");
    actionGenerate_Code = makeAction("actionGenerate_Code", "Generate Code", "Generate Code",
                                     ":/images/classf_generate.png");

    centralwidget = new QWidget(window);
    centralwidget->setObjectName("centralwidget");
    verticalLayout = new QVBoxLayout(centralwidget);
    verticalLayout->setObjectName("verticalLayout");
    frame = new QFrame(centralwidget);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayout_2 = new QVBoxLayout(frame);
    verticalLayout_2->setObjectName("verticalLayout_2");
    chipview = new KTChipView(frame);
    chipview->setObjectName("chipview");
    verticalLayout_2->addWidget(chipview);
    verticalLayout->addWidget(frame);
    window->setCentralWidget(centralwidget);

    statusbar = new QStatusBar(window);
    statusbar->setObjectName("statusbar");
    window->setStatusBar(statusbar);
    toolBar = new QToolBar(window);
    toolBar->setObjectName("toolBar");
    toolBar->setWindowTitle(tr("toolBar"));
    window->addToolBar(Qt::TopToolBarArea, toolBar);
    toolBar->addAction(actionZoom_In);
    toolBar->addAction(actionZoom_Out);
    toolBar->addAction(actionGenerate_Code);
}

KTDesign::KTDesign(QWidget* parent) : QMainWindow(parent), ui(new Ui_KTDesign)
{
    ui->setupUi(this);
    // setupUi does not call QMetaObject::connectSlotsByName, so the slots are connected by hand
    // here. Their names fit that call's pattern (on_, object name, signal): adding it as well
    // would run each slot twice per click.
    connect(ui->actionZoom_In, &QAction::triggered, this, &KTDesign::on_actionZoom_In_triggered);
    connect(ui->actionZoom_Out, &QAction::triggered, this, &KTDesign::on_actionZoom_Out_triggered);
    connect(ui->actionGenerate_Code, &QAction::triggered, this, &KTDesign::on_actionGenerate_Code_triggered);
    ui->chipview->show();
    ui->chipview->setDesign(this);
}

KTDesign::~KTDesign()
{
    // Frees just the struct of pointers; the widgets go afterwards, in the base class destructor,
    // as children of the window.
    delete ui;
}

KTChipView* KTDesign::chipView() const
{
    return ui->chipview;
}

bool KTDesign::loadChipInfo(const QString& fileName)
{
    if (!ui->chipview->readChipInfo(fileName))
        return false;
    // Set only after a successful read, so when reading fails chipFileName() still gives the
    // earlier file, or an empty string if there was none.
    chipFile = fileName;
    ui->chipview->fitChip();
    return true;
}

// A required block counts even when it is not used; with no blocks at all the answer is false.
bool KTDesign::hasDesign() const
{
    for (const KTBlock* block : ui->chipview->getBlocks())
        if (block->isUsed() || block->isRequired())
            return true;
    return false;
}

void KTDesign::generateCode()
{
    ui->chipview->generateCode();
}

void KTDesign::on_actionZoom_In_triggered()
{
    ui->chipview->zoomIn();
}

void KTDesign::on_actionZoom_Out_triggered()
{
    ui->chipview->zoomOut();
}

void KTDesign::on_actionGenerate_Code_triggered()
{
    ui->chipview->generateCode();
}

void KTDesign::hideEvent(QHideEvent* event)
{
    // A window system's hide (minimised) leaves them; a close or hide ends them.
    if (!event->spontaneous()) {
        // hide() keeps the dialog objects and does nothing to one already hidden, so the loop need
        // not ask which are open.
        for (KTBlock* block : ui->chipview->getBlocks())
            for (KTBlockConfDialog* dialog : block->confDialogList())
                dialog->hide();
    }
    QMainWindow::hideEvent(event);
}
