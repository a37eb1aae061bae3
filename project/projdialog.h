#ifndef PROJDIALOG_H
#define PROJDIALOG_H

#include <QDialog>

class Tarvik;

// The new-project dialog.
class projDialog : public QDialog
{
    Q_OBJECT
public:
    explicit projDialog(QWidget* parent = nullptr);
    void setMainWindow(Tarvik* tarvik);

private:
    Tarvik* tarvik = nullptr;
};

#endif // PROJDIALOG_H
