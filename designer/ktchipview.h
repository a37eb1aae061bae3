#ifndef KTCHIPVIEW_H
#define KTCHIPVIEW_H

#include <QHash>
#include <QString>
#include <QVector>
#include <QWidget>

class KTBlock;
class KTDesign;
class KTPin;
class KTProject;
class QGraphicsScene;
class QGraphicsView;
class QVBoxLayout;

enum ProcessorMode { STANDALONE = 0, SLAVE = 1, MASTER = 2 };

// The chip view's form.
struct Ui_KTChipView
{
    QVBoxLayout* verticalLayout = nullptr;
    QGraphicsView* graphicsView = nullptr;
    void setupUi(QWidget* view);
};

// The drawing of one chip: the outline, the processor block, the peripheral
// blocks and the pins. The scene owns every item in it, the outline and the
// processor block included.
class KTChipView : public QWidget
{
    Q_OBJECT
public:
    explicit KTChipView(QWidget* parent = nullptr);
    ~KTChipView() override;

    void setDesign(KTDesign* d) { design = d; }
    KTDesign* getDesign() const { return design; }
    void addBlock(KTBlock* block);
    void addPin(KTPin* pin);
    KTBlock* getBlock(int index) const;
    KTBlock* getBlockByName(const QString& name) const;
    QVector<KTBlock*> getBlocks() const { return blocks; }
    QVector<KTPin*> getPins() const { return pins; }
    QVector<KTPin*> getSidePins(int side) const { return sidePins[side]; }
    KTBlock* getProcessorBlock() const { return processorBlock; }
    KTBlock* getChipOutline() const { return chipOutline; }
    ProcessorMode processorMode() const;
    double getZoomFactor() const { return zoomFactor; }
    QGraphicsScene* getScene() const { return scene; }
    QGraphicsView* getGraphicsView() const;

    // Reads a chip-information file into the view; false when it cannot be
    // opened (the view is then left as it was).
    bool readChipInfo(const QString& fileName);
    // Generate Code for the open project of the main window.
    void generateCode();
    // Generate Code into a project.
    void generateCode(KTProject* project);

    // Until the user zooms, the view scales down to show the whole chip.
    void fitChip();

public slots:
    void zoomIn();
    void zoomOut();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool zoomed = false;
    void applyZoom();
    void layoutPins();
    void layoutBlocks();
    friend class ChipInfoReader;

    Ui_KTChipView* ui;
    KTDesign* design = nullptr;
    QGraphicsScene* scene = nullptr;
    double zoomFactor = 1.0;
    KTBlock* chipOutline;
    KTBlock* processorBlock;
    QVector<KTBlock*> blocks;
    QHash<QString, int> blockIndex;
    QVector<KTPin*> pins;
    QHash<QString, int> pinIndex;
    QVector<KTPin*> sidePins[4];
};

#endif // KTCHIPVIEW_H
