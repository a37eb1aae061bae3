#ifndef TABLEWINDOW_H
#define TABLEWINDOW_H

#include <QMutex>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class Tarvik;

// One table view of the halted target: variables, core registers, module
// registers, SRAM or flash.
class tableWindow : public QWidget
{
    Q_OBJECT
public:
    // The kind of a view.
    enum TableType { Variables = 0, CoreRegisters = 1, ModuleRegisters = 2, Sram = 3, Flash = 4 };

    explicit tableWindow(QWidget* parent = nullptr);

    void setMainWindow(Tarvik* tarvik);
    // Stores the type; types above 2 show the address and count fields and the
    // range label, type 0 hides Refresh.
    void setType(int type);
    int getType() const { return tableType; }
    void setRangeLabel(QString text);
    void setColumnCount(int n);
    void setRowCount(int n);
    void setHeaderText(int column, QString text);

    Tarvik* mainWindow = nullptr;
    QTableWidget* table;
    QPushButton* refreshButton;
    QRadioButton* binaryButton;
    QRadioButton* hexButton;
    QRadioButton* decButton;
    QButtonGroup* baseGroup;
    QLabel* addressLabel;
    QLineEdit* addressEdit;
    QLabel* countLabel;
    QLineEdit* countEdit;
    QLabel* rangeLabel;
    int tableType = -1;
    int displayBase = 0;  // 0 hex, 1 decimal, -1 binary
    QMutex mutex;
};

#endif // TABLEWINDOW_H
