#ifndef KTPIN_H
#define KTPIN_H

#include <QGraphicsRectItem>
#include <QList>
#include <QStringList>

class KTBlock;
class QGraphicsScene;
class QGraphicsSimpleTextItem;

// One pin of the chip: a bar outside the outline with one label per pin
// function beyond its outer end. Its labels are top-level items; once the pin
// is in a scene the scene owns them (and the pin).
class KTPin : public QGraphicsRectItem
{
public:
    explicit KTPin(QGraphicsItem* parent = nullptr);
    ~KTPin() override;

    void setIndex(int i) { index = i; }
    int getIndex() const { return index; }
    void addBlock(KTBlock* block) { blocks.append(block); }
    QList<KTBlock*> getBlocks() const { return blocks; }
    QStringList getFunctionNames() const;
    QList<QGraphicsSimpleTextItem*> getLabels() const { return functionLabels; }
    int getRotation() const { return rotation; }
    double getPosX() const { return posX; }
    double getPosY() const { return posY; }

    void addFunction(const QString& text);
    void setPinRect(double x, double y, double w, double h);
    void setPinRotation(int angle);
    void setPosition(double x, double y);
    void setScaleFactor(double s);
    void addToScene(QGraphicsScene* scene);
    void layoutLabels(double x, double y);

private:
    double posX = 0.0;
    double posY = 0.0;
    double scaleFactor = 1.0;
    int rotation = 0;
    QList<QGraphicsSimpleTextItem*> functionLabels;
    int index = -1;
    QList<KTBlock*> blocks;
};

#endif // KTPIN_H
