#ifndef XCOMPILERDIALOG_H
#define XCOMPILERDIALOG_H

#include <QDialog>
#include <QVector>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The "Setup Xcompiler" dialog: toolchain folder, tool paths and options.
class xcompilerDialog : public QDialog
{
    Q_OBJECT
public:
    // Rows of the dialog: programs at even rows, their options after them,
    // the tool folder last.
    enum Row { GccRow = 0, GccOptionRow, AsRow, AsOptionRow, LdRow, LdOptionRow, ObjdumpRow,
               ObjdumpOptionRow, ArRow, ArOptionRow, FolderRow, RowCount };

    explicit xcompilerDialog(QWidget* parent = nullptr);
    void updateProgramPaths();
    void showOptions();

    QVector<QLabel*> fieldLabels;
    QVector<QLineEdit*> fieldEdits;
    QVector<QPushButton*> browseButtons;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    // Told the real folder the user picked: a folder chosen here is allowed.
    std::function<void(const QString&)> folderChosen;

public slots:
    void getPath();
    void getProgName0();
    void getProgName1();
    void getProgName2();
    void getProgName3();
    void getProgName4();
    void setupXcompiler();

private:
    void getProgName(int row);
};

#endif // XCOMPILERDIALOG_H
