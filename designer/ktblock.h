#ifndef KTBLOCK_H
#define KTBLOCK_H

#include <QGraphicsRectItem>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class KTBlock;
class KTBlockConfDialog;
class KTChipView;
class KTPin;
class KTProject;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsTextItem;

// One call statement of a function's configuration code (a BODY line).
struct BodyCallRecord
{
    QString function;
    QStringList arguments;
    QList<QVariant> values;   // one per argument once the dialog was accepted

    bool isComplete() const;
};

// A function of another block that a function needs (an INCLUDE pair).
struct HelpFunctionRecord
{
    KTBlock* block = nullptr;
    QString function;
};

// One peripheral block of the chip: its functions with their dialogs, help
// functions, code templates and comments, and its look on the chip view.
// The name label and the function text are separate top-level items: once
// the block is in a scene the scene owns them (and the block). The block owns
// the configuration dialogs of its functions.
class KTBlock : public QGraphicsRectItem
{
public:
    explicit KTBlock(QGraphicsItem* parent = nullptr);
    ~KTBlock() override;

    void setChipView(KTChipView* view) { chipView = view; }
    KTChipView* getChipView() const { return chipView; }
    void setName(const QString& name);
    QString getName() const;
    void addToScene(QGraphicsScene* scene);
    void setIndex(int i) { index = i; }
    int getIndex() const { return index; }
    void addPin(KTPin* pin) { pins.append(pin); }
    QList<KTPin*> getPins() const { return pins; }
    void setLibrary(bool on) { library = on; }
    bool hasLibrary() const { return library; }
    bool isUsed() const { return used; }
    bool isRequired() const { return required; }
    QString getSelectedFunction() const { return selectedFunction; }
    QString getFunctionText() const;
    QGraphicsSimpleTextItem* nameLabel() const { return nameText; }
    QGraphicsTextItem* functionLabel() const { return functionText; }

    void addFunction(const QString& name, const QString& menuText, const QString& callName);
    bool hasFunction(const QString& name) const { return functionActions.contains(name); }
    QStringList functionNames() const;
    QStringList menuTexts() const;
    void setConfDialog(const QString& function, KTBlockConfDialog* dialog);
    KTBlockConfDialog* getConfDialog(const QString& function) const { return confDialogs.value(function); }
    QList<KTBlockConfDialog*> confDialogList() const { return confDialogs.values(); }
    void addHelpFunction(const QString& function, KTBlock* block, const QString& blockFunction);
    void addBodyCall(const QString& function, const BodyCallRecord& record);
    void addComment(const QString& function, const QString& line);
    QList<HelpFunctionRecord> getHelpFunctions(const QString& function) const;
    QList<BodyCallRecord> getBody(const QString& function) const;
    QString getCallName(const QString& function) const;
    QStringList getComments(const QString& function) const;
    bool needsConfig() const;
    void setArgumentValues(const QString& function, const QVector<QString>& optionNames,
                           const QVector<int>& optionValues);

    void setUsed(bool on);
    void setRequired(bool on);
    void setHighlighted(bool on);
    void layoutTexts(double x, double y);
    void setPosition(double x, double y);
    void setScaleFactor(double s);
    double getPosX() const { return posX; }
    double getPosY() const { return posY; }
    void showFunctionMenu(const QPoint& screenPos);
    void selectFunction(const QString& name);
    QMenu* getFunctionMenu() { return &functionMenu; }

    // Writes the block's configuration header and C file into the project.
    void writeConf(KTProject* project);

    // Runs a menu at a screen position and returns the chosen action; tests
    // replace it (the real one runs the menu modally).
    using MenuRunner = std::function<QAction*(QMenu*, const QPoint&)>;
    static void setMenuRunner(const MenuRunner& runner);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void redraw();
    void chooseFunction(const QString& name, QList<const KTBlock*>& choosing);

    KTChipView* chipView = nullptr;
    bool used = false;
    bool required = false;
    bool library = false;
    double posX = 0.0;
    double posY = 0.0;
    QGraphicsSimpleTextItem* nameText;
    int index = -1;
    QList<KTPin*> pins;
    QMenu functionMenu;
    QHash<QAction*, QString> actionFunctions;
    QHash<QString, QAction*> functionActions;
    QString selectedFunction;
    QGraphicsTextItem* functionText;
    bool labelsInScene = false;   // the scene then owns the name label and the function text
    QHash<QString, KTBlockConfDialog*> confDialogs;
    QList<KTBlockConfDialog*> ownDialogs;   // every dialog given to the block, replaced ones too
    QHash<QString, QList<HelpFunctionRecord>> helpFunctions;
    QHash<QString, QList<BodyCallRecord>> bodies;
    QHash<QString, QString> callNames;
    QHash<QString, QStringList> comments;
};

#endif // KTBLOCK_H
