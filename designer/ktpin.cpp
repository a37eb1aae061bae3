/*
 * Draws a chip pin as a bar and sets its function labels in a row running outward from it. Bar and
 * labels are separate scene items, so a move of the bar is followed by layoutLabels. That works
 * from the stored angle and the labels present: add functions first, then set the rotation, then
 * the position.
 */
#include "ktpin.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>

KTPin::KTPin(QGraphicsItem* parent) : QGraphicsRectItem(parent) {}

KTPin::~KTPin()
{
    // Labels that never reached a scene are ours; the scene deletes the others.
    for (QGraphicsSimpleTextItem* label : functionLabels)
        if (!label->scene())
            delete label;
}

QStringList KTPin::getFunctionNames() const
{
    QStringList names;
    for (const QGraphicsSimpleTextItem* label : functionLabels)
        names << label->text();
    return names;
}

void KTPin::addFunction(const QString& text)
{
    auto* label = new QGraphicsSimpleTextItem(text);
    QFont font("Times", 9);
    // Counted before the append: the first label is upright, the second italic, and so on in turn.
    font.setItalic(functionLabels.size() % 2 == 1);
    label->setFont(font);
    functionLabels.append(label);
    setBrush(QBrush(Qt::green, Qt::SolidPattern));
}

void KTPin::setPinRect(double x, double y, double w, double h)
{
    setRect(x, y, w, h);
    setBrush(QBrush(functionLabels.isEmpty() ? Qt::gray : Qt::green, Qt::SolidPattern));
}

void KTPin::setPinRotation(int angle)
{
    rotation = angle;
    // At 180 nothing is turned, which keeps the text upright; layoutLabels runs the labels to the
    // left instead.
    if (angle == 0 || angle == 180)
        return;
    setRotation(angle);
    for (QGraphicsSimpleTextItem* label : functionLabels)
        label->setRotation(angle);
}

void KTPin::setPosition(double x, double y)
{
    posX = x;
    posY = y;
    setPos(x, y);
    layoutLabels(x, y);
}

void KTPin::setScaleFactor(double s)
{
    scaleFactor = s;
    setScale(s);
    // posX and posY stay unscaled, so factors do not build up: a pin at (100, 40) goes to (200,
    // 80) at 2, however often that is set.
    setPos(s * posX, s * posY);
    layoutLabels(s * posX, s * posY);
}

void KTPin::addToScene(QGraphicsScene* scene)
{
    scene->addItem(this);
    for (QGraphicsSimpleTextItem* label : functionLabels)
        scene->addItem(label);
}

void KTPin::layoutLabels(double x, double y)
{
    if (functionLabels.isEmpty())
        return;
    const double half = 0.5 * functionLabels.first()->boundingRect().height();
    const double e = 15 * scaleFactor;
    switch (rotation) {
    case 0: {
        double cx = x + e + 6;
        for (QGraphicsSimpleTextItem* label : functionLabels) {
            label->setPos(cx, y - half);
            cx += 6 + label->boundingRect().width();
        }
        break;
    }
    case 90: {
        double cy = y + e + 6;
        for (QGraphicsSimpleTextItem* label : functionLabels) {
            // Turned by 90 degrees, a label extends left of its position; adding half its height
            // centres it on x.
            label->setPos(x + half, cy);
            cy += 6 + label->boundingRect().width();
        }
        break;
    }
    case -90: {
        double cy = y - e - 6;
        for (QGraphicsSimpleTextItem* label : functionLabels) {
            label->setPos(x - half, cy);
            cy -= 6 + label->boundingRect().width();
        }
        break;
    }
    case 180: {
        double cx = x - e;
        for (QGraphicsSimpleTextItem* label : functionLabels) {
            // The position is the label's left edge, so its width comes off first: with x 100,
            // scale 1 and width 20 it spans 59 to 79.
            cx -= 6 + label->boundingRect().width();
            label->setPos(cx, y - half);
        }
        break;
    }
    default:
        break;
    }
}
