/*
 * Holds the drawing of a chip and controls its zoom. addBlock and addPin fill the scene and the
 * tables that turn a name into an index. The view shrinks to fit the chip on each resize until the
 * first zoom; after that zoomFactor, passed on to the blocks and pins, sets the size. The
 * processor block is kept outside blocks, and its selected function gives the processor mode.
 */
#include "ktchipview.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QVBoxLayout>

#include <algorithm>

#include "ktblock.h"
#include "ktpin.h"

void Ui_KTChipView::setupUi(QWidget* view)
{
    if (view->objectName().isEmpty())
        view->setObjectName("KTChipView");
    view->resize(603, 440);
    verticalLayout = new QVBoxLayout(view);
    verticalLayout->setObjectName("verticalLayout");
    graphicsView = new QGraphicsView(view);
    graphicsView->setObjectName("graphicsView");
    verticalLayout->addWidget(graphicsView);
    view->setWindowTitle(QCoreApplication::translate("KTChipView", "Microcontroller"));
}

KTChipView::KTChipView(QWidget* parent)
    : QWidget(parent), ui(new Ui_KTChipView), chipOutline(new KTBlock), processorBlock(new KTBlock)
{
    ui->setupUi(this);
    scene = new QGraphicsScene(this);
    ui->graphicsView->setScene(scene);
    ui->graphicsView->setSceneRect(-555, -555, 1110, 1110);
    ui->graphicsView->show();

    chipOutline->addToScene(scene);
    chipOutline->setRect(-255, -255, 510, 510);
    chipOutline->setPosition(0, 0);
    chipOutline->setAcceptedMouseButtons(Qt::NoButton);

    processorBlock->addToScene(scene);
    processorBlock->setName("PROCESSOR");
    processorBlock->setRect(-75, -75, 150, 150);
    processorBlock->setPosition(0, 0);
    processorBlock->addFunction("MASTER", "Master", QString());
    processorBlock->addFunction("SLAVE", "Slave", QString());
    processorBlock->addFunction("STANDALONE", "Standalone", QString());
}

// The scene is deleted here, while blocks and pins still exist as members; left to the base
// destructor, which deletes children, it would go after them.
KTChipView::~KTChipView()
{
    delete ui;
    // The scene deletes every item once, the outline and the processor block included.
    delete scene;
    scene = nullptr;
}

QGraphicsView* KTChipView::getGraphicsView() const
{
    return ui->graphicsView;
}

// The block must have its name already, since that is the lookup key. A second block of the same
// name takes over the lookup, though both stay in blocks.
void KTChipView::addBlock(KTBlock* block)
{
    const int i = blocks.size();
    blocks.append(block);
    block->setIndex(i);
    blockIndex.insert(block->getName(), i);
    block->addToScene(scene);
    block->setAcceptHoverEvents(true);
    block->setChipView(this);
}

void KTChipView::addPin(KTPin* pin)
{
    const int i = pins.size();
    pins.append(pin);
    pin->setIndex(i);
    // A pin is entered under each of its function names.
    for (const QString& name : pin->getFunctionNames())
        pinIndex.insert(name, i);
    pin->addToScene(scene);
}

KTBlock* KTChipView::getBlock(int index) const
{
    return index >= 0 && index < blocks.size() ? blocks.at(index) : nullptr;
}

KTBlock* KTChipView::getBlockByName(const QString& name) const
{
    const auto it = blockIndex.constFind(name);
    return it == blockIndex.constEnd() ? nullptr : getBlock(*it);
}

ProcessorMode KTChipView::processorMode() const
{
    const QString f = processorBlock->getSelectedFunction();
    if (f == "SLAVE")
        return SLAVE;
    if (f == "MASTER")
        return MASTER;
    // Also the answer while nothing is selected.
    return STANDALONE;
}

// The factor stays between 1/64 and 64: beyond, the drawing is no use and
// repeated halving would end at a factor of 0 that no zoom in brings back.
static const double maxZoom = 64.0;

void KTChipView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!zoomed)
        fitChip();
}

void KTChipView::fitChip()
{
    QGraphicsView* view = ui->graphicsView;
    const QRectF chip = scene->itemsBoundingRect().adjusted(-10, -10, 10, 10);
    const QSize room = view->maximumViewportSize() - QSize(2, 2);
    if (chip.isEmpty() || room.isEmpty())
        return;
    // The factor is at most 1, so a small chip is not enlarged; 1000 units in a room of 500 give
    // 0.5. The view's transform changes here, zoomFactor does not.
    const double s = std::min({1.0, room.width() / chip.width(), room.height() / chip.height()});
    view->setTransform(QTransform::fromScale(s, s));
    view->centerOn(chip.center());
}

void KTChipView::zoomIn()
{
    zoomed = true;
    // Doubling and halving are exact in binary, so the factor meets 64 and 1/64 exactly, six steps
    // either way from 1.
    if (zoomFactor >= maxZoom)
        return;
    zoomFactor *= 2;
    applyZoom();
}

void KTChipView::zoomOut()
{
    zoomed = true;
    if (zoomFactor <= 1 / maxZoom)
        return;
    zoomFactor *= 0.5;
    applyZoom();
}

// Scales the items, not the view, and measures them afterwards: the scene rectangle depends on the
// new sizes.
void KTChipView::applyZoom()
{
    chipOutline->setScaleFactor(zoomFactor);
    processorBlock->setScaleFactor(zoomFactor);
    for (KTBlock* b : blocks)
        b->setScaleFactor(zoomFactor);
    for (KTPin* p : pins)
        p->setScaleFactor(zoomFactor);
    QRectF r = scene->itemsBoundingRect();
    r.setLeft(r.left() - 150);
    r.setTop(r.top() - 150);
    r.setWidth(r.width() + 300);
    r.setHeight(r.height() + 300);
    ui->graphicsView->setSceneRect(r);
}
