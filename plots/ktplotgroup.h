#ifndef KTPLOTGROUP_H
#define KTPLOTGROUP_H

#include <QBrush>
#include <QHash>
#include <QMap>
#include <QMetaObject>
#include <QPen>
#include <QPersistentModelIndex>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <qcustomplot.h>

class QCheckBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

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
// out in a grid. A variable-tree leaf holds its address text as user data
// (column 0); a double click asks for its trace, a click selects it. The
// current plot receives the samples of the running trace.
class KTPlotGroup : public QWidget
{
    Q_OBJECT
public:
    // Most samples kept per plot: beyond it the oldest quarter is dropped.
    static constexpr int MaxSamples = 1000000;

    explicit KTPlotGroup(QWidget* parent = nullptr);
    ~KTPlotGroup() override;

    QTreeWidget* getNameTree() const;
    QTreeWidget* getGraphTree() const;
    QString currentAddr() const { return currentAddress; }
    void setTimeSyncCheckable(bool b);
    void setViewAllDataCheckable(bool b);
    bool isTimeSync() const;
    bool isViewAllData() const;
    // The variable last clicked; null once a new build's list replaced it.
    void setMarkedItem(QTreeWidgetItem* item);
    QTreeWidgetItem* getMarkedItem() const;
    QVector<QCPAxis*> getSelectedYAxes() const { return selectedYAxes; }

    // The plot registry.
    bool hasPlot(QString key) const;
    QCustomPlot* addPlot(QString key, QString addr, QString keyLabel, QString valueLabel);
    void setCurrentVar(QString addr);
    void reset();
    QCustomPlot* plotFor(QString key) const;
    QVector<double> plotRanges(QCustomPlot* plot) const;
    void setPlotRanges(QCustomPlot* plot, double low1, double low2, double high1, double high2);
    static bool plotVariableOf(QTreeWidgetItem* item, int column, QString& pname, QString& name, QString& addr);
    void arrangePlots();
    // Rows and columns of the grid for n shown plots.
    static void gridSize(int n, int& rows, int& columns);

    // Samples of the current plot.
    void addSample(double key, double value);
    void refreshPlot();
    // Starts a refresh interval with nothing pending.
    void holdRefresh();
    void clearCurrentData();

    // The plot's first graph, null when it has none left.
    static QCPGraph* firstGraph(QCustomPlot* plot);
    // Pen and scatter shape of graph number n (the tables repeat past their end).
    QPen graphPen(int n) const;
    QCPScatterStyle::ScatterShape scatterShape(int n) const;

signals:
    void varTrace(QString pname, QString name, QString addr);
    void varSelect(QString pname, QString name, QString addr);

public slots:
    void replot();

protected slots:
    void axisClicked(QCPAxis* axis, QCPAxis::SelectablePart part, QMouseEvent* ev);
    void axisDoubleClicked(QCPAxis* axis, QCPAxis::SelectablePart part, QMouseEvent* ev);
    void plotableClicked(QCPAbstractPlottable* plotable, int dataIndex, QMouseEvent* ev);
    void plotableDoubleClicked(QCPAbstractPlottable* plotable, int dataIndex, QMouseEvent* ev);
    void legendDoubleClicked(QCPLegend* legend, QCPAbstractLegendItem* item, QMouseEvent* ev);
    void legendClicked(QCPLegend* legend, QCPAbstractLegendItem* item, QMouseEvent* ev);
    void graphTreeClicked(QTreeWidgetItem* item, int column);
    void nameTreeDoubleClicked(QTreeWidgetItem* item, int column);
    void nameTreeClicked(QTreeWidgetItem* item, int column);
    void axisRangeChanged(const QCPRange& newRange, const QCPRange& oldRange);
    void viewAllDataChecked(bool state);
    void viewLegendChecked(bool state);

public:
    bool markVariable(QTreeWidgetItem* item, int column, QString& pname, QString& name, QString& addr);
    // Copies the first graph of copySource into target; true when done.
    bool copyGraphInto(QCustomPlot* target);
    void connectTimeAxis(QCustomPlot* plot);

    Ui_KTPlotGroup* ui;
    // The marked variable by its place in the tree's model: a list filled anew
    // (each debug build, a new project) takes it along and leaves it invalid.
    QPersistentModelIndex markedItem;
    QMap<int, QString> plotKeys;
    QMap<QString, int> plotIndex;
    QMap<QString, int> addrIndex;
    QVector<QCustomPlot*> plots;
    QVector<bool> plotShown;
    QVector<double> rangeLow1, rangeHigh1, rangeLow2, rangeHigh2;
    QString currentAddress;
    QString currentKey;
    QCustomPlot* currentPlot = nullptr;
    int currentIndex = -1;
    int lastDrawnIndex = -1;
    QCustomPlot* copySource = nullptr;
    QCustomPlot* syncMaster = nullptr;
    QVector<QVector<double>> keySamples;
    QVector<QVector<double>> valueSamples;
    // The refresh gate: the current plot takes its new samples at most once
    // per refreshInterval ms, a frame of the screen; refreshTimer (single
    // shot) draws the samples that arrived within the interval when it ends.
    // The drawing itself waits for the event loop's turn, so that one turn
    // never draws a plot twice.
    QElapsedTimer lastRefresh;
    QTimer refreshTimer;
    int refreshInterval = 16;
    QVector<QCustomPlot*> shownPlots;
    QGridLayout* plotLayout = nullptr;
    QBrush shownBrush;
    QBrush hiddenBrush;
    QVector<QCPAxis*> selectedYAxes;
    QVector<QPen> graphPens;
    QVector<int> scatterShapes;
    // Each plot's time-axis connection to axisRangeChanged (removed while
    // the plot follows the sync master).
    QHash<QCustomPlot*, QMetaObject::Connection> timeAxisLinks;
    // Every connection the group made to a plot or widget; a test checks them.
    QVector<QMetaObject::Connection> links;
    int refreshCount = 0;  // redraws of the current plot by refreshPlot
};

#endif // KTPLOTGROUP_H
