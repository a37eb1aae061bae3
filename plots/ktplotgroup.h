#ifndef KTPLOTGROUP_H
#define KTPLOTGROUP_H

#include <QBrush>
#include <QMap>
#include <QPen>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QCustomPlot;

// The widgets of the plot group, by object name.
struct Ui_KTPlotGroup
{
    QVBoxLayout* verticalLayout_2;
    QFrame* frame;
    QHBoxLayout* horizontalLayout_2;
    QSplitter* splitter;
    QFrame* nameFrame;
    QVBoxLayout* verticalLayout;
    QFrame* frame_2;
    QHBoxLayout* horizontalLayout;
    QTreeWidget* nameTree;
    QFrame* frame_3;
    QHBoxLayout* horizontalLayout_4;
    QTreeWidget* graphTree;
    QFrame* plotFrame;
    QVBoxLayout* verticalLayout_3;
    QWidget* optionBox;
    QHBoxLayout* horizontalLayout_3;
    QCheckBox* timeSyncBox;
    QCheckBox* viewAllDataBox;
    QCheckBox* viewLegend;
    QWidget* plotArea;

    void setupUi(QWidget* form);
};

// The variable tree, the graph tree and one plot per traced variable, laid
// out in a grid.
class KTPlotGroup : public QWidget
{
    Q_OBJECT
public:
    explicit KTPlotGroup(QWidget* parent = nullptr);
    ~KTPlotGroup() override;

    QTreeWidget* getNameTree() const;

    Ui_KTPlotGroup* ui;
};

#endif // KTPLOTGROUP_H
