/*
 * Draws one block of the chip and keeps what can be chosen for it: menu entries, dialogs, body
 * calls, comments and help functions, all looked up by function name. A right click runs the menu,
 * and the entry chosen goes through chooseFunction, which also chooses the help functions in other
 * blocks. A block is on while it is used, by the user's choice, or required, as a help block;
 * redraw() derives the colour from both and forgets the selected function once neither holds. The
 * two labels are scene items of their own, so each move of the block has to place them again.
 */
#include "ktblock.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPen>
#include <QTextDocument>

#include "ktblockconfdialog.h"
#include "ktpin.h"
#include "prompts.h"

namespace {

// One runner shared by all blocks. While it is empty, showFunctionMenu falls back to the menu's
// own exec().
KTBlock::MenuRunner& menuRunner()
{
    static KTBlock::MenuRunner runner;
    return runner;
}

QPen framePen(const QColor& colour, int width, Qt::PenStyle style)
{
    return QPen(QBrush(colour), width, style, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

// values may be shorter than arguments, and a missing entry counts as unset. A call without
// arguments is complete.
bool BodyCallRecord::isComplete() const
{
    for (int k = 0; k < arguments.size(); ++k)
        if (k >= values.size() || !values.at(k).isValid())
            return false;
    return true;
}

KTBlock::KTBlock(QGraphicsItem* parent)
    : QGraphicsRectItem(parent), nameText(new QGraphicsSimpleTextItem), functionText(new QGraphicsTextItem)
{
}

KTBlock::~KTBlock()
{
    // Labels that never reached a scene are ours; the scene deletes the others.
    if (!nameText->scene())
        delete nameText;
    if (!functionText->scene())
        delete functionText;
}

void KTBlock::setMenuRunner(const MenuRunner& runner)
{
    menuRunner() = runner;
}

void KTBlock::setName(const QString& name)
{
    nameText->setText(name);
    nameText->setFont(QFont("Times", 10));
}

QString KTBlock::getName() const
{
    return nameText->text();
}

QString KTBlock::getFunctionText() const
{
    return functionText->toPlainText();
}

void KTBlock::addToScene(QGraphicsScene* scene)
{
    scene->addItem(this);
    scene->addItem(nameText);
    scene->addItem(functionText);
}

// The action leads to the name when the menu is used, and the name to the action when a function
// is chosen by name. A name added twice has two menu entries, but functionNames lists it once.
void KTBlock::addFunction(const QString& name, const QString& menuText, const QString& callName)
{
    QAction* action = functionMenu.addAction(menuText);
    actionFunctions.insert(action, name);
    functionActions.insert(name, action);
    callNames.insert(name, callName);
}

QStringList KTBlock::functionNames() const
{
    // Walks the menu rather than the maps, to keep the order in which the functions were added.
    QStringList names;
    for (QAction* action : functionMenu.actions())
        if (!names.contains(actionFunctions.value(action)))
            names << actionFunctions.value(action);
    return names;
}

QStringList KTBlock::menuTexts() const
{
    QStringList texts;
    for (QAction* action : functionMenu.actions())
        texts << action->text();
    return texts;
}

void KTBlock::setConfDialog(const QString& function, KTBlockConfDialog* dialog)
{
    confDialogs.insert(function, dialog);
    dialog->setBlock(this);
}

void KTBlock::addHelpFunction(const QString& function, KTBlock* block, const QString& blockFunction)
{
    HelpFunctionRecord record;
    record.block = block;
    record.function = blockFunction;
    helpFunctions[function].append(record);
}

void KTBlock::addBodyCall(const QString& function, const BodyCallRecord& record)
{
    bodies[function].append(record);
}

void KTBlock::addComment(const QString& function, const QString& line)
{
    comments[function].append(line);
}

QList<HelpFunctionRecord> KTBlock::getHelpFunctions(const QString& function) const
{
    // value() returns an empty list for an unknown name and, unlike operator[], adds no entry.
    return helpFunctions.value(function);
}

QList<BodyCallRecord> KTBlock::getBody(const QString& function) const
{
    return bodies.value(function);
}

QString KTBlock::getCallName(const QString& function) const
{
    return callNames.value(function);
}

QStringList KTBlock::getComments(const QString& function) const
{
    return comments.value(function);
}

bool KTBlock::needsConfig() const
{
    return (used || required) && !selectedFunction.isEmpty() && !bodies.value(selectedFunction).isEmpty();
}

// An argument is looked up among the option names first and read as a decimal number otherwise.
// With option Mode at 2, the arguments Mode and 4 get the values 2 and 4.
void KTBlock::setArgumentValues(const QString& function, const QVector<QString>& optionNames,
                                const QVector<int>& optionValues)
{
    auto it = bodies.find(function);
    if (it == bodies.end())
        return;
    for (BodyCallRecord& record : *it) {
        for (int k = 0; k < record.arguments.size(); ++k) {
            const QString& argument = record.arguments.at(k);
            QVariant value;
            const int m = optionNames.indexOf(argument);
            if (m >= 0 && m < optionValues.size()) {
                value = QVariant(optionValues.at(m));
            } else {
                bool ok = false;
                const qlonglong literal = argument.toLongLong(&ok, 10);
                if (!ok) {
                    Prompts::information(nullptr, "Function parameter should be integer", record.function);
                    // The value is left as it was; if it was never set, isComplete() stays false
                    // for this call.
                    continue;
                }
                value = QVariant(literal);
            }
            // Fills up to index k with invalid values, since arguments before this one may have
            // been passed over.
            while (record.values.size() <= k)
                record.values.append(QVariant());
            record.values[k] = value;
        }
    }
}

void KTBlock::redraw()
{
    const bool on = used || required;
    if (!on) {
        selectedFunction.clear();
        functionText->setPlainText(QString());
    }
    setBrush(QBrush(on ? Qt::red : Qt::white, Qt::SolidPattern));
    setPen(framePen(on ? Qt::red : Qt::black, 1, Qt::SolidLine));
}

void KTBlock::setUsed(bool on)
{
    used = on;
    redraw();
}

void KTBlock::setRequired(bool on)
{
    required = on;
    redraw();
}

// Marks the block's pins too, so the user sees which ones belong to it.
void KTBlock::setHighlighted(bool on)
{
    setPen(on ? framePen(Qt::yellow, 2, Qt::DashLine) : framePen(Qt::black, 1, Qt::SolidLine));
    for (KTPin* pin : pins)
        pin->setPen(on ? framePen(Qt::yellow, 2, Qt::DashLine) : QPen(Qt::black, 1));
}

void KTBlock::layoutTexts(double x, double y)
{
    const QRectF name = nameText->boundingRect();
    // The name is centred on the point. The function text starts a full name height below it,
    // which leaves half that height between them.
    nameText->setPos(x - 0.5 * name.width(), y - 0.5 * name.height());
    const QRectF function = functionText->boundingRect();
    functionText->setPos(x - 0.5 * function.width(), y + name.height());
}

void KTBlock::setPosition(double x, double y)
{
    posX = x;
    posY = y;
    setPos(x, y);
    layoutTexts(x, y);
}

void KTBlock::setScaleFactor(double s)
{
    setScale(s);
    // posX and posY stay unscaled, so factors do not add up: from 100, a factor of 2 gives 200 and
    // a later 0.5 gives 50. The labels move but keep their size.
    setPos(s * posX, s * posY);
    layoutTexts(s * posX, s * posY);
}

void KTBlock::showFunctionMenu(const QPoint& screenPos)
{
    QAction* chosen = menuRunner() ? menuRunner()(&functionMenu, screenPos) : functionMenu.exec(screenPos);
    if (!chosen || !actionFunctions.contains(chosen))
        return;
    selectFunction(actionFunctions.value(chosen));
    // Has to follow selectFunction, which switches off a block that was in use.
    setUsed(true);
}

void KTBlock::selectFunction(const QString& name)
{
    QList<const KTBlock*> choosing;
    chooseFunction(name, choosing);
}

// choosing holds the blocks whose choice is being made in this run: a help
// function that leads back to one of them is not chosen again.
void KTBlock::chooseFunction(const QString& name, QList<const KTBlock*>& choosing)
{
    // Blocks stay in the list for the whole run. If two help functions both need the same third
    // block, it is chosen once, by the first to reach it.
    choosing.append(this);
    if (used) {
        // Releases the help blocks of the old choice, and must come before setUsed(false), which
        // may clear selectedFunction. Blocks already in this run are left alone, or their new
        // choice would be wiped.
        for (const HelpFunctionRecord& help : helpFunctions.value(selectedFunction))
            if (!choosing.contains(help.block))
                help.block->setRequired(false);
        setUsed(false);
    }
    selectedFunction = name;
    QAction* action = functionActions.value(name);
    if (!action) {
        Prompts::information(nullptr, "Function not found", name);
        return;
    }
    functionText->setPlainText(action->text());
    functionText->setFont(QFont("Times", 7));
    // Lifts the wrapping of the previous text, so that idealWidth() is the natural width; the text
    // is wrapped again only when wider than the block.
    functionText->setTextWidth(-1);
    const int bw = int(rect().width());
    const int iw = int(functionText->document()->idealWidth());
    if (bw < iw)
        functionText->setTextWidth(bw);
    functionText->setDefaultTextColor(Qt::blue);
    // The text's size has changed, so it is centred anew, at the scaled position.
    layoutTexts(scale() * posX, scale() * posY);

    KTBlockConfDialog* dialog = confDialogs.value(name);
    if (dialog && dialog->groupCount() > 0)
        dialog->show();

    for (const HelpFunctionRecord& help : helpFunctions.value(name)) {
        if (choosing.contains(help.block))
            continue;
        help.block->chooseFunction(help.function, choosing);
        // Choosing clears the help block's used mark, so from here on it is required that keeps it
        // on.
        help.block->setRequired(true);
    }
}

void KTBlock::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    QGraphicsRectItem::hoverEnterEvent(event);
    setHighlighted(true);
}

void KTBlock::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    QGraphicsRectItem::hoverLeaveEvent(event);
    setHighlighted(false);
}

void KTBlock::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepting makes this item receive the matching release, which hides the menu.
    event->accept();
    if (!scene() || scene()->views().isEmpty())
        return;
    QGraphicsView* view = scene()->views().first();
    const QRectF r = boundingRect();
    // The menu and the event use screen coordinates, so the corners are taken from item to scene,
    // to the first view and to the screen. Presses on the edge itself are ignored.
    const QPoint topLeft = view->viewport()->mapToGlobal(view->mapFromScene(mapToScene(r.topLeft())));
    const QPoint bottomRight = view->viewport()->mapToGlobal(view->mapFromScene(mapToScene(r.bottomRight())));
    const QPoint p = event->screenPos();
    if (p.x() <= topLeft.x() || p.y() <= topLeft.y() || p.x() >= bottomRight.x() || p.y() >= bottomRight.y())
        return;
    if (event->button() == Qt::LeftButton)
        setUsed(!used);
    else if (event->button() == Qt::RightButton)
        showFunctionMenu(p);
}

void KTBlock::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        functionMenu.hide();
}
