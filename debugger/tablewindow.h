#ifndef TABLEWINDOW_H
#define TABLEWINDOW_H

#include <QMutex>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "variablerecord.h"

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
    // Title, columns and rows of the type; the list views take their rows
    // from the owner's lists.
    void setTableType(int type);
    // The texts of the Value column, in order.
    QStringList values() const;
    QStringList column(int index) const;

public slots:
    void refresh();
    void convertb();
    void converth();
    void convertd();

public:

    Tarvik* mainWindow = nullptr;
    QTableWidget* table;
    QPushButton* refreshButton;
    // The window's busy state: Refresh talks to the MCU between exchanges only.
    void setRefreshEnabled(bool on);
    bool refreshAllowed = true;
    bool refreshing = false;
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
    // Most rows a memory view reads when the technology gives no region.
    static constexpr int MaxMemoryRows = 4096;
    QMutex mutex;

private:
    bool refreshMemory();
    // A value read from the target (hexadecimal text) in the chosen base.
    QString shownValue(const QString& hex) const;
    // A record's value: decimal signed for a signed type.
    QString shownValue(const VariableRecord& record) const;
    // The records behind a list view's rows (none for the memory views).
    QVector<VariableRecord> records() const;
    void convertTo(int newBase);
};

#endif // TABLEWINDOW_H
