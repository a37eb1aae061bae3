#ifndef PROJDIALOG_H
#define PROJDIALOG_H

#include <QDialog>
#include <QVector>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tarvik;

// The new-project dialog: a name, the folder to create the project in and
// one of the installed technologies.
class projDialog : public QDialog
{
    Q_OBJECT
public:
    explicit projDialog(QWidget* parent = nullptr);
    void setMainWindow(Tarvik* tarvik);
    void loadTechnologies();

    Tarvik* mainWindow = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* dirEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QGroupBox* techBox = nullptr;
    QButtonGroup* techGroup = nullptr;
    QVector<QRadioButton*> techButtons;
    QVector<QString> techNames;

public slots:
    void getDirName();
    void createProject();
};

#endif // PROJDIALOG_H
