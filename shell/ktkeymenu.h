#ifndef KTKEYMENU_H
#define KTKEYMENU_H

#include <QMenu>

class QAction;
class QKeyEvent;

// A menu that turns key presses into triggers: Return and Enter trigger the
// first action, any other key triggers the menu's own action carrying the
// key's text.
class KTKeyMenu : public QMenu
{
    Q_OBJECT
public:
    explicit KTKeyMenu(QWidget* parent = nullptr);
    ~KTKeyMenu() override;

    // The key event being handled; valid only inside directly connected
    // receivers of triggered().
    QKeyEvent* getKeyEvent();

    QAction* action;  // owned by the parent widget, not listed in the menu

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QKeyEvent* keyEvent = nullptr;
};

#endif // KTKEYMENU_H
