/*
 * Shows variables as live plots beside a variable tree and a graph tree. Clicks in the variable
 * tree go out as varSelect and varTrace; addPlot and setCurrentVar choose the current plot,
 * addSample feeds its store, and refreshPlot draws from that store at a limited rate. One index,
 * found by key or by address, leads into parallel vectors of plots, ranges, shown flags and
 * samples, so these must grow and empty together. shownPlots holds the visible plots in grid order
 * for arrangePlots. The mouse slots share copySource for copying graphs and syncMaster for moving
 * time axes together.
 */
#include "ktplotgroup.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QSpacerItem>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QFrame* panel(QWidget* parent, const char* name, QFrame::Shadow shadow)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(shadow);
    return f;
}

QTreeWidget* tree(QWidget* parent, const char* name, const char* header)
{
    auto* t = new QTreeWidget(parent);
    t->setObjectName(name);
    t->headerItem()->setText(0, header);
    return t;
}

QCheckBox* box(QWidget* parent, QHBoxLayout* row, const char* name, const char* text)
{
    auto* b = new QCheckBox(text, parent);
    b->setObjectName(name);
    row->addWidget(b);
    return b;
}

} // namespace

QCPGraph* KTPlotGroup::firstGraph(QCustomPlot* plot)
{
    return plot->graphCount() > 0 ? plot->graph(0) : nullptr;
}

// Builds the widgets from the outside in, giving each a Qt parent, so the form owns them all and
// this struct holds plain pointers.
void Ui_KTPlotGroup::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName("KTPlotGroup");
    form->resize(1023, 588);
    form->setWindowTitle("Form");

    verticalLayout_2 = new QVBoxLayout(form);
    verticalLayout_2->setObjectName("verticalLayout_2");
    verticalLayout_2->setContentsMargins(2, 2, 2, 2);
    frame = panel(form, "frame", QFrame::Raised);
    horizontalLayout_2 = new QHBoxLayout(frame);
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    splitter = new QSplitter(Qt::Horizontal, frame);
    splitter->setObjectName("splitter");
    splitter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    splitter->setMinimumSize(0, 0);
    splitter->setLayoutDirection(Qt::LeftToRight);
    splitter->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    nameFrame = panel(splitter, "nameFrame", QFrame::Sunken);
    nameFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    nameFrame->setMinimumSize(0, 0);
    verticalLayout = new QVBoxLayout(nameFrame);
    verticalLayout->setObjectName("verticalLayout");
    frame_2 = panel(nameFrame, "frame_2", QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frame_2);
    horizontalLayout->setObjectName("horizontalLayout");
    nameTree = tree(frame_2, "nameTree", "Variables");
    horizontalLayout->addWidget(nameTree);
    verticalLayout->addWidget(frame_2);
    frame_3 = panel(nameFrame, "frame_3", QFrame::Raised);
    horizontalLayout_4 = new QHBoxLayout(frame_3);
    horizontalLayout_4->setObjectName("horizontalLayout_4");
    graphTree = tree(frame_3, "graphTree", "Graphs");
    horizontalLayout_4->addWidget(graphTree);
    verticalLayout->addWidget(frame_3);
    splitter->addWidget(nameFrame);

    plotFrame = panel(splitter, "plotFrame", QFrame::Sunken);
    plotFrame->setMinimumSize(0, 0);
    verticalLayout_3 = new QVBoxLayout(plotFrame);
    verticalLayout_3->setObjectName("verticalLayout_3");
    verticalLayout_3->setSizeConstraint(QLayout::SetNoConstraint);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    optionBox = new QWidget(plotFrame);
    optionBox->setObjectName("optionBox");
    // The fixed height policy and the 40 pixel limit leave the remaining height to plotArea.
    optionBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    optionBox->setMaximumSize(16777215, 40);
    horizontalLayout_3 = new QHBoxLayout(optionBox);
    horizontalLayout_3->setObjectName("horizontalLayout_3");
    // The expanding spacer comes before the check boxes and so pushes them to the right end of the
    // row.
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    timeSyncBox = box(optionBox, horizontalLayout_3, "timeSyncBox", "Time Sync");
    viewAllDataBox = box(optionBox, horizontalLayout_3, "viewAllDataBox", "View All Data");
    viewLegend = box(optionBox, horizontalLayout_3, "viewLegend", "View Legend");
    verticalLayout_3->addWidget(optionBox);
    plotArea = new QWidget(plotFrame);
    plotArea->setObjectName("plotArea");
    verticalLayout_3->addWidget(plotArea);
    splitter->addWidget(plotFrame);

    horizontalLayout_2->addWidget(splitter);
    verticalLayout_2->addWidget(frame);
    QMetaObject::connectSlotsByName(form);
}

KTPlotGroup::KTPlotGroup(QWidget* parent) : QWidget(parent), ui(new Ui_KTPlotGroup)
{
    ui->setupUi(this);
    ui->nameTree->setColumnCount(1);
    ui->graphTree->setColumnCount(1);
    // Index 1 is plotFrame, the second widget of the splitter: it takes the extra width when the
    // window grows.
    ui->splitter->setStretchFactor(1, 1);
    // The trees keep room for names of some twenty characters.
    const int treeWidth = ui->nameTree->fontMetrics().horizontalAdvance(QString(20, QLatin1Char('x'))) + 40;
    ui->nameFrame->setMinimumWidth(treeWidth);
    // The plots start with three times the width of the trees: a treeWidth of 180 gives 180 and
    // 540.
    ui->splitter->setSizes({treeWidth, 3 * treeWidth});

    shownBrush = QBrush(Qt::red);
    hiddenBrush = QBrush(Qt::blue);
    graphPens = {QPen(Qt::black),     QPen(Qt::red),      QPen(Qt::blue),       QPen(Qt::green),
                 QPen(Qt::gray),      QPen(Qt::magenta),  QPen(Qt::cyan),       QPen(Qt::yellow),
                 QPen(Qt::darkRed),   QPen(Qt::darkBlue), QPen(Qt::darkGreen),  QPen(Qt::darkGray),
                 QPen(Qt::darkMagenta), QPen(Qt::darkCyan), QPen(Qt::darkYellow)};
    // Relies on the consecutive values of the enum. Starting at ssCross leaves out "none" and
    // "dot", and ending at ssPeace leaves out the pixmap and custom shapes, which need more than a
    // number.
    for (int shape = QCPScatterStyle::ssCross; shape <= QCPScatterStyle::ssPeace; ++shape)
        scatterShapes.append(shape);
    ui->viewLegend->setChecked(true);

    // The check boxes are connected by clicked, which setChecked does not emit, so these slots run
    // for the user's clicks and not for changes made by code.
    links << connect(ui->graphTree, &QTreeWidget::itemClicked, this, &KTPlotGroup::graphTreeClicked)
          << connect(ui->nameTree, &QTreeWidget::itemDoubleClicked, this, &KTPlotGroup::nameTreeDoubleClicked)
          << connect(ui->nameTree, &QTreeWidget::itemClicked, this, &KTPlotGroup::nameTreeClicked)
          << connect(ui->viewAllDataBox, &QCheckBox::clicked, this, &KTPlotGroup::viewAllDataChecked)
          << connect(ui->viewLegend, &QCheckBox::clicked, this, &KTPlotGroup::viewLegendChecked)
          << connect(&refreshTimer, &QTimer::timeout, this, &KTPlotGroup::refreshPlot);
    refreshTimer.setSingleShot(true);
}

// The plots are deleted here, ahead of the child widgets that the QWidget destructor removes; a
// deleted plot takes itself out of its parent, so none is freed twice. Deleting ui frees the
// struct of pointers, not the widgets.
KTPlotGroup::~KTPlotGroup()
{
    currentPlot = nullptr;
    currentAddress.clear();
    currentKey.clear();
    qDeleteAll(plots);
    delete ui;
}

QTreeWidget* KTPlotGroup::getNameTree() const
{
    return ui->nameTree;
}

QTreeWidget* KTPlotGroup::getGraphTree() const
{
    return ui->graphTree;
}

// Qt also unchecks a box when its checkable state changes, so after a switch to false isTimeSync
// returns false and axisRangeChanged moves no other plot.
void KTPlotGroup::setTimeSyncCheckable(bool b)
{
    ui->timeSyncBox->setCheckable(b);
}

void KTPlotGroup::setViewAllDataCheckable(bool b)
{
    ui->viewAllDataBox->setCheckable(b);
}

bool KTPlotGroup::isTimeSync() const
{
    return ui->timeSyncBox->isChecked();
}

bool KTPlotGroup::isViewAllData() const
{
    return ui->viewAllDataBox->isChecked();
}

// n must not be negative. With 15 pens, graph 15 gets the pen of graph 0 again.
QPen KTPlotGroup::graphPen(int n) const
{
    return graphPens[n % graphPens.size()];
}

QCPScatterStyle::ScatterShape KTPlotGroup::scatterShape(int n) const
{
    return QCPScatterStyle::ScatterShape(scatterShapes[n % scatterShapes.size()]);
}

// --- registry

bool KTPlotGroup::hasPlot(QString key) const
{
    return plotIndex.contains(key);
}

QCustomPlot* KTPlotGroup::plotFor(QString key) const
{
    const auto it = plotIndex.constFind(key);
    return it == plotIndex.constEnd() ? nullptr : plots[it.value()];
}

// Returns low1, low2, high1, high2 in that order, the order setPlotRanges takes them, or an empty
// vector for a plot that is not registered. Callers must check for empty before indexing.
QVector<double> KTPlotGroup::plotRanges(QCustomPlot* plot) const
{
    const int i = plots.indexOf(plot);
    if (i < 0)
        return {};
    return {rangeLow1[i], rangeLow2[i], rangeHigh1[i], rangeHigh2[i]};
}

void KTPlotGroup::setPlotRanges(QCustomPlot* plot, double low1, double low2, double high1, double high2)
{
    for (int i = 0; i < plots.size(); ++i) {
        if (plots[i] != plot)
            continue;
        rangeLow1[i] = low1;
        rangeLow2[i] = low2;
        rangeHigh1[i] = high1;
        rangeHigh2[i] = high2;
    }
}

// Overwrites the stored handle without disconnecting the old link. For a plot that is already
// linked, disconnect first, as axisRangeChanged does, or the slot would run twice for one change.
void KTPlotGroup::connectTimeAxis(QCustomPlot* plot)
{
    timeAxisLinks[plot] = connect(plot->xAxis, qOverload<const QCPRange&, const QCPRange&>(&QCPAxis::rangeChanged),
                                  this, &KTPlotGroup::axisRangeChanged);
}

// Creates and registers a plot with one graph and makes it current; a key already in use returns
// null and changes nothing. The plot starts without a parent: arrangePlots puts it under plotArea,
// and reset or the destructor deletes it.
QCustomPlot* KTPlotGroup::addPlot(QString key, QString addr, QString keyLabel, QString valueLabel)
{
    if (plotIndex.contains(key))
        return nullptr;

    auto* plot = new QCustomPlot();
    plot->setAutoAddPlottableToLegend(true);
    QCPGraph* graph = plot->addGraph();
    graph->setPen(graphPen(0));
    graph->setScatterStyle(QCPScatterStyle(scatterShape(0), 2));
    graph->setName(key);
    plot->legend->setVisible(true);
    plot->xAxis->setLabel(keyLabel);
    plot->xAxis->setRange(0, 1000);
    plot->yAxis->setLabel(valueLabel);
    plot->yAxis->setRange(0, 1);
    plot->setInteractions(QCP::iRangeZoom | QCP::iRangeDrag | QCP::iSelectAxes);
    // Nothing is drawn on the overlay layer (no selection rectangle): in a
    // buffer of its own it would cost each draw a clear and a blend of the
    // whole plot.
    plot->layer("overlay")->setMode(QCPLayer::lmLogical);

    links << connect(plot, &QCustomPlot::axisClick, this, &KTPlotGroup::axisClicked)
          << connect(plot, &QCustomPlot::plottableClick, this, &KTPlotGroup::plotableClicked)
          << connect(plot, &QCustomPlot::axisDoubleClick, this, &KTPlotGroup::axisDoubleClicked)
          << connect(plot, &QCustomPlot::plottableDoubleClick, this, &KTPlotGroup::plotableDoubleClicked)
          << connect(plot, &QCustomPlot::legendDoubleClick, this, &KTPlotGroup::legendDoubleClicked)
          << connect(plot, &QCustomPlot::legendClick, this, &KTPlotGroup::legendClicked);
    connectTimeAxis(plot);
    links << timeAxisLinks[plot];

    plots.append(plot);
    // The stored ranges start inverted, low above high, which marks them as still empty.
    rangeLow1.append(1e30);
    rangeLow2.append(1e30);
    rangeHigh1.append(-1e30);
    rangeHigh2.append(-1e30);
    shownPlots.append(plot);
    plotShown.append(true);
    const int index = plots.size() - 1;
    plotKeys[index] = key;
    plotIndex[key] = index;
    // An address registered before under another key now leads to this newer plot.
    addrIndex[addr] = index;

    auto* entry = new QTreeWidgetItem(ui->graphTree);
    // graphTreeClicked finds the plot by this text, so it must stay equal to the registry key.
    entry->setText(0, key);
    entry->setForeground(0, shownBrush);
    ui->graphTree->show();

    // The plot that stops being current gets its newest samples first.
    if (currentPlot)
        refreshPlot();
    arrangePlots();
    ui->plotArea->show();

    // The current fields change only after the refresh above, which still needs the previous plot
    // and index.
    currentKey = key;
    currentPlot = plot;
    currentIndex = index;
    currentAddress = addr;
    keySamples.append(QVector<double>());
    valueSamples.append(QVector<double>());
    // Starts the interval for the new plot, so its first samples are gathered and drawn together
    // when the interval ends.
    holdRefresh();
    return plot;
}

// Makes an already registered plot current again; an unknown address leaves the current one as it
// is. Plot, index, key and address must change together, because addSample writes by index while
// refreshPlot draws into the plot.
void KTPlotGroup::setCurrentVar(QString addr)
{
    const auto it = addrIndex.constFind(addr);
    if (it == addrIndex.constEnd())
        return;
    const int index = it.value();
    currentIndex = index;
    currentAddress = addr;
    currentKey = plotKeys[index];
    currentPlot = plots[index];
    holdRefresh();
    arrangePlots();
    ui->plotArea->show();
}

// Empties the registry, both trees and the samples, and deletes the plots. The raw pointers to
// plots and axes are dropped too, since they would dangle. A refresh timer still running does no
// harm: refreshPlot returns when currentPlot is null.
void KTPlotGroup::reset()
{
    plotIndex.clear();
    addrIndex.clear();
    plotKeys.clear();
    rangeLow1.clear();
    rangeLow2.clear();
    rangeHigh1.clear();
    rangeHigh2.clear();
    shownPlots.clear();
    plotShown.clear();
    delete plotLayout;
    plotLayout = nullptr;
    timeAxisLinks.clear();
    qDeleteAll(plots);
    plots.clear();
    ui->nameTree->clear();
    ui->graphTree->clear();
    selectedYAxes.clear();
    currentPlot = nullptr;
    currentKey.clear();
    currentAddress.clear();
    markedItem = QPersistentModelIndex();
    currentIndex = -1;
    keySamples.clear();
    valueSamples.clear();
    copySource = nullptr;
    syncMaster = nullptr;
}

// Accepts only a childless item that has a parent and an address. A leaf x under f under a.c gives
// name "x" and pname "a.c:f"; with one ancestor pname is just that ancestor's text. The address is
// read from column 0 whatever column was clicked. Use the outputs only when the result is true, as
// name is written before the later checks.
bool KTPlotGroup::plotVariableOf(QTreeWidgetItem* item, int column, QString& pname, QString& name, QString& addr)
{
    if (!item || item->childCount() > 0)
        return false;
    name = item->text(column);
    const QVariant data = item->data(0, Qt::UserRole);
    QTreeWidgetItem* parent = item->parent();
    if (!parent)
        return false;
    // A function without locals is a childless item with no address: no
    // variable to show or trace.
    if (data.toString().isEmpty())
        return false;
    pname = parent->text(column);
    if (parent->parent())
        pname = parent->parent()->text(column) + ":" + parent->text(column);
    addr = data.toString();
    return true;
}

// Finds the smallest near-square grid with at least n cells, never wider than high. For n = 5, a
// is 2 and b is (5 + 1) / 2 = 3, giving 3 rows and 2 columns; n = 3 gives 3 rows and 1 column.
void KTPlotGroup::gridSize(int n, int& rows, int& columns)
{
    rows = columns = 0;
    if (n <= 0)
        return; // no shown plot: an empty grid
    const int a = int(std::sqrt(double(n)));
    const int b = (n + a - 1) / a;
    rows = std::max(a, b);
    columns = std::min(a, b);
}

void KTPlotGroup::arrangePlots()
{
    const int n = shownPlots.size();
    int rows = 0;
    int columns = 0;
    gridSize(n, rows, columns);
    // A QGridLayout does not lower its row and column counts when items leave, so it is reused
    // only for the same grid size. Deleting the items taken out leaves the plots themselves alive.
    if (plotLayout && plotLayout->rowCount() == rows && plotLayout->columnCount() == columns) {
        while (QLayoutItem* item = plotLayout->takeAt(0))
            delete item;
    } else {
        // The old layout must go first, since a widget accepts only one layout.
        delete plotLayout;
        plotLayout = new QGridLayout(ui->plotArea);
    }
    for (int r = 0; r < rows; ++r) {
        // The second condition ends the last row early: 5 plots in a 3 by 2 grid leave the last
        // cell empty.
        for (int c = 0; c < columns && r * columns + c < n; ++c) {
            QCustomPlot* plot = shownPlots[r * columns + c];
            plotLayout->addWidget(plot, r, c);
            plot->show();
        }
    }
}

// Toggles the clicked plot between shown and hidden. A hidden plot stays registered and keeps its
// samples; when shown again it is appended, so it takes the last cell and not its old one.
void KTPlotGroup::graphTreeClicked(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;
    const auto it = plotIndex.constFind(item->text(column));
    if (it == plotIndex.constEnd())
        return;
    const int index = it.value();
    QCustomPlot* plot = plots[index];
    if (!plotShown[index]) {
        plotShown[index] = true;
        shownPlots.append(plot);
        item->setForeground(column, shownBrush);
        plot->show();
    } else {
        plotShown[index] = false;
        shownPlots.removeOne(plot);
        item->setForeground(column, hiddenBrush);
        plot->hide();
    }
    // The plots outlive the layout as children of plotArea. The null makes arrangePlots build a
    // new layout instead of touching the deleted one.
    delete plotLayout;
    plotLayout = nullptr;
    arrangePlots();
}

// The variable of a clicked item becomes the marked one; false for a group.
bool KTPlotGroup::markVariable(QTreeWidgetItem* item, int column, QString& pname, QString& name, QString& addr)
{
    if (!plotVariableOf(item, column, pname, name, addr))
        return false;
    // The old mark has to be looked up before setMarkedItem overwrites its place.
    if (QTreeWidgetItem* previous = getMarkedItem())
        previous->setBackground(0, QBrush(Qt::transparent));
    setMarkedItem(item);
    return true;
}

// Turns the item into a path of rows and follows that path through the model. Rows 2, 0, 3 mean
// the third top-level item, its first child, and the fourth child of that. A null item gives an
// empty path and so clears the mark.
void KTPlotGroup::setMarkedItem(QTreeWidgetItem* item)
{
    // The item's place: its row under each parent, up to the top.
    QVector<int> rows;
    for (QTreeWidgetItem* at = item; at; at = at->parent())
        rows.prepend(at->parent() ? at->parent()->indexOfChild(at) : ui->nameTree->indexOfTopLevelItem(at));
    QModelIndex index;
    for (int row : qAsConst(rows))
        index = row < 0 ? QModelIndex() : ui->nameTree->model()->index(row, 0, index);
    // A row of -1 means the item is not in the name tree; it then counts as no mark.
    markedItem = rows.contains(-1) ? QPersistentModelIndex() : QPersistentModelIndex(index);
}

// Walks the path the other way, from the model index up to the top and then down through the
// items. The persistent index follows rows that move, so the path is read anew on each call.
QTreeWidgetItem* KTPlotGroup::getMarkedItem() const
{
    if (!markedItem.isValid())
        return nullptr;
    QVector<int> rows;
    for (QModelIndex at = markedItem; at.isValid(); at = at.parent())
        rows.prepend(at.row());
    QTreeWidgetItem* item = ui->nameTree->topLevelItem(rows.first());
    for (int i = 1; item && i < rows.size(); ++i)
        item = item->child(rows[i]);
    return item;
}

// A click on a group or an item without an address emits nothing and keeps the earlier mark.
void KTPlotGroup::nameTreeClicked(QTreeWidgetItem* item, int column)
{
    QString pname, name, addr;
    if (markVariable(item, column, pname, name, addr))
        emit varSelect(pname, name, addr);
}

void KTPlotGroup::nameTreeDoubleClicked(QTreeWidgetItem* item, int column)
{
    QString pname, name, addr;
    if (!markVariable(item, column, pname, name, addr))
        return;
    // Has to follow markVariable, which wipes the background of the previous mark, and that may be
    // this same item.
    item->setBackground(0, QBrush(QColor("green")));
    emit varTrace(pname, name, addr);
}

void KTPlotGroup::replot()
{
    for (int i = 0; i < plots.size(); ++i)
        if (plotShown[i])
            plots[i]->replot();
}

void KTPlotGroup::viewLegendChecked(bool state)
{
    // Hidden plots get the setting too, so they have it when they are shown again, although replot
    // skips them now.
    for (QCustomPlot* plot : qAsConst(plots))
        plot->legend->setVisible(state);
    replot();
}

// --- samples

void KTPlotGroup::addSample(double key, double value)
{
    if (!currentPlot)
        return;
    // Both vectors must keep equal length: every append, clear and removal below is done on the
    // two together.
    QVector<double>& K = keySamples[currentIndex];
    QVector<double>& V = valueSamples[currentIndex];
    // One call adds at most two samples before the store is trimmed, hence the room for two more
    // than the maximum.
    if (K.capacity() < MaxSamples + 2) {
        // Room for the whole store at once: growing a long store by copying
        // would stall the stream (its pages are only touched as it fills).
        K.reserve(MaxSamples + 2);
        V.reserve(MaxSamples + 2);
    }
    const int n = K.size();
    bool append = true;
    if (n > 0 && K.last() > key) {
        // The target's time went back: a new run.
        K.clear();
        V.clear();
    } else if (n > 1) {
        const double last = V.last();
        if (std::fabs(value - last) >= 1e-10) {
            // A step that rises within the last key unit, never before the last sample.
            K.append(std::max(key - 1, K.last()));
            // Holds the old value until just before the change, so the line steps instead of
            // sloping. After (100, 5), a new (200, 7) stores (199, 5) and then (200, 7); a new key
            // of 100.5 puts the extra point at 100, not 99.5, keeping the keys in order.
            V.append(last);
        } else if (std::fabs(value - V[n - 2]) < 1e-10 && key < K.last() + 10000) {
            // A third equal value in a row only stretches the flat line: (100, 5), (200, 5) and a
            // new (300, 5) become (100, 5), (300, 5). A gap of 10000 key units or more gets a
            // sample of its own.
            K.last() = key;
            append = false;
        }
    }
    if (append) {
        K.append(key);
        V.append(value);
    }
    if (K.size() > MaxSamples) {
        // Removing from the front shifts all the rest, so a large block goes at once: 1000001
        // samples become 750001, and the next trim is far off. lastDrawnIndex moves back by the
        // same amount to stay on its sample.
        const int drop = MaxSamples / 4;
        K.remove(0, drop);
        V.remove(0, drop);
        lastDrawnIndex = std::max(-1, lastDrawnIndex - drop);
    }
    // At most one redraw per interval; samples within it are drawn by the
    // pending refresh when the interval ends, so none waits for a later one.
    const qint64 since = lastRefresh.isValid() ? lastRefresh.elapsed() : refreshInterval;
    if (since < refreshInterval) {
        // With an interval of 16 ms and 5 ms gone, the timer runs for the remaining 11. A running
        // timer is not restarted, or a steady stream could put off the drawing again and again.
        if (!refreshTimer.isActive())
            refreshTimer.start(int(refreshInterval - since));
        return;
    }
    refreshPlot();
}

void KTPlotGroup::holdRefresh()
{
    refreshTimer.stop();
    lastRefresh.start();
}

// Draws the current store into the plot's first graph, moving the time range to follow the newest
// sample and widening the value range where needed. With no samples or no graph left it returns
// without starting a new interval.
void KTPlotGroup::refreshPlot()
{
    if (!currentPlot || currentIndex < 0)
        return;
    const QVector<double>& K = keySamples[currentIndex];
    const QVector<double>& V = valueSamples[currentIndex];
    const int n = K.size();
    QCPGraph* g = firstGraph(currentPlot);
    if (n == 0 || !g)
        return;

    double xLo = currentPlot->xAxis->range().lower;
    double xHi = currentPlot->xAxis->range().upper;
    double yLo = currentPlot->yAxis->range().lower;
    double yHi = currentPlot->yAxis->range().upper;
    const double newest = K[n - 1];
    // The width is kept and the newest sample lands three quarters across: range 0 to 1000 with
    // newest 1200 becomes 450 to 1450. A key below the range, as after a new run, moves it back in
    // the same way.
    if (newest > xHi || newest < xLo) {
        const double w = xHi - xLo;
        xHi = newest + w / 4;
        xLo = xHi - w;
    }

    // If no sample is looked at, these start values fail both comparisons below for any usual
    // range, and the value axis stays as it is.
    double min = 1e30;
    double max = -1e30;
    if (!ui->viewAllDataBox->isChecked()) {
        // Keys never decrease within a run: the samples inside the range
        // form one stretch, found by binary search.
        const int first = int(std::upper_bound(K.constBegin(), K.constEnd(), xLo) - K.constBegin());
        // first is the first key above xLo and end the first key at or above xHi; searching from
        // first onward keeps end from falling below it.
        const int end = int(std::lower_bound(K.constBegin() + first, K.constEnd(), xHi) - K.constBegin());
        QVector<double> keys;
        QVector<double> values;
        if (end > first) {
            // One sample before the range is included so that the line enters from the left edge.
            // It is left out of min and max, so a value out of view does not widen the axis.
            const int from = first > 0 ? first - 1 : first;
            keys.reserve(end - from);
            values.reserve(end - from);
            for (int i = from; i < end; ++i) {
                keys.append(K[i]);
                values.append(V[i]);
            }
            for (int i = first; i < end; ++i) {
                min = std::min(min, V[i]);
                max = std::max(max, V[i]);
            }
            lastDrawnIndex = end - 1;
        }
        // The true says the keys are already sorted, which the order kept by addSample guarantees,
        // so the plot skips sorting. An empty stretch clears the graph.
        g->setData(keys, values, true);
    } else {
        for (int i = lastDrawnIndex + 1; i < n; ++i) {
            g->addData(K[i], V[i]);
            min = std::min(min, V[i]);
            max = std::max(max, V[i]);
        }
        lastDrawnIndex = n - 1;
    }
    // The value range only grows, with a margin of an eighth of the spread: values from 2 to 10 on
    // an axis of 0 to 1 give 0 to 11.
    if (min < yLo)
        yLo = min - (max - min) / 8;
    if (max > yHi)
        yHi = max + (max - min) / 8;
    // A changed range triggers axisRangeChanged, so when this plot is syncMaster and the box is
    // checked, the other shown plots follow the running trace.
    currentPlot->xAxis->setRange(xLo, xHi);
    currentPlot->yAxis->setRange(yLo, yHi);
    currentPlot->replot(QCustomPlot::rpQueuedReplot);
    ++refreshCount;
    holdRefresh();
}

void KTPlotGroup::clearCurrentData()
{
    const auto it = addrIndex.constFind(currentAddress);
    if (it == addrIndex.constEnd())
        return;
    const int index = it.value();
    rangeLow1[index] = rangeLow2[index] = rangeHigh1[index] = rangeHigh2[index] = 0;
    // The store must be emptied along with the graph, because refreshPlot fills the graph from it
    // and would bring the old samples back.
    keySamples[index].clear();
    valueSamples[index].clear();
    if (currentPlot) {
        if (QCPGraph* g = firstGraph(currentPlot))
            g->data()->clear();
        currentPlot->replot();
    }
}

void KTPlotGroup::viewAllDataChecked(bool state)
{
    // Nothing is needed on unchecking: the next refreshPlot replaces the current plot's data with
    // the visible stretch.
    if (!state)
        return;
    for (int i = 0; i < plots.size(); ++i) {
        QCPGraph* g = firstGraph(plots[i]);
        if (!g)
            continue;
        // The whole store goes into the graph while the axis ranges stay, so older samples are
        // reached by dragging or zooming. Hidden plots are filled as well but not drawn.
        g->setData(keySamples[i], valueSamples[i], true);
        if (plotShown[i])
            plots[i]->replot();
    }
}

// --- interactions

void KTPlotGroup::axisClicked(QCPAxis* axis, QCPAxis::SelectablePart, QMouseEvent*)
{
    if (!axis)
        return;
    QCPAxisRect* rect = axis->axisRect();
    // Confines dragging and zooming to the direction of the clicked axis, until a double click on
    // an axis or a click on a graph frees both.
    rect->setRangeDrag(axis->orientation());
    rect->setRangeZoom(axis->orientation());
    if (axis->orientation() == Qt::Vertical) {
        if (!selectedYAxes.contains(axis))
            selectedYAxes.append(axis);
        syncMaster = nullptr;
    } else {
        // A click on the time axis makes this plot the one the others follow, and its value axis
        // no longer counts as selected.
        selectedYAxes.removeOne(axis->parentPlot()->yAxis);
        syncMaster = axis->parentPlot();
    }
}

void KTPlotGroup::axisDoubleClicked(QCPAxis* axis, QCPAxis::SelectablePart, QMouseEvent*)
{
    if (!axis)
        return;
    QCPAxisRect* rect = axis->axisRect();
    rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    // A double click on a time axis keeps its plot as sync master; one on a value axis ends the
    // syncing.
    syncMaster = axis->orientation() == Qt::Horizontal ? axis->parentPlot() : nullptr;
}

// A click on a graph undoes what axis clicks set up: both directions are free again, the plot's
// yAxis is deselected and no plot leads the time axes.
void KTPlotGroup::plotableClicked(QCPAbstractPlottable* plotable, int, QMouseEvent*)
{
    if (!plotable)
        return;
    QCustomPlot* plot = plotable->parentPlot();
    QCPAxisRect* rect = plot->xAxis->axisRect();
    rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    selectedYAxes.removeOne(plot->yAxis);
    syncMaster = nullptr;
}

void KTPlotGroup::axisRangeChanged(const QCPRange& newRange, const QCPRange&)
{
    if (!syncMaster || !ui->timeSyncBox->isChecked())
        return;
    const QVector<QCustomPlot*> followers = shownPlots;
    for (QCustomPlot* plot : followers) {
        if (plot == syncMaster)
            continue;
        // The follower's link is cut while its range is set, since the change would otherwise call
        // this slot again from within the loop. It must be linked anew afterwards, or the plot
        // could not lead later.
        disconnect(timeAxisLinks.value(plot));
        plot->xAxis->setRange(newRange);
        connectTimeAxis(plot);
        plot->replot();
    }
}

// copySource must not be null; both callers check it. The result is a snapshot: samples that reach
// the source later are not added to the copy.
bool KTPlotGroup::copyGraphInto(QCustomPlot* target)
{
    QCPGraph* copy = target->addGraph();
    QCPGraph* source = firstGraph(copySource);
    if (!source)
        return false;
    // Graph data is shared between graphs: the copy takes its own.
    copy->data()->set(*source->data());
    // Counted after the copy was added: in a target that had one graph m is 2, so the copy gets
    // the third pen, blue, and differs from the first graph's black.
    const int m = target->graphCount();
    copy->setPen(graphPen(m));
    copy->setScatterStyle(QCPScatterStyle(scatterShape(m), 2));
    copy->setName(source->name());
    target->replot();
    // The source is forgotten only after a successful copy, so the next click picks a new one.
    copySource = nullptr;
    return true;
}

// The first click picks the source plot, and a click on another plot's legend copies the graph
// there. Clicking the source's own legend again changes nothing.
void KTPlotGroup::legendClicked(QCPLegend* legend, QCPAbstractLegendItem*, QMouseEvent*)
{
    if (!legend)
        return;
    QCustomPlot* target = legend->parentPlot();
    if (!copySource)
        copySource = target;
    else if (copySource != target)
        copyGraphInto(target);
}

// Works like legendClicked and shares copySource with it, so a copy may start on a legend and end
// on a graph. It also ends time syncing when a source is picked, picked again or copied.
void KTPlotGroup::plotableDoubleClicked(QCPAbstractPlottable* plotable, int, QMouseEvent*)
{
    if (!plotable)
        return;
    QCustomPlot* target = plotable->parentPlot();
    if (!copySource) {
        copySource = target;
        syncMaster = nullptr;
    } else if (copySource == target) {
        syncMaster = nullptr;
    } else if (copyGraphInto(target)) {
        syncMaster = nullptr;
    }
}

// Removes the graph whose legend entry was double-clicked, found by comparing legend items. If it
// was the first graph, the next one takes its place for firstGraph, or null if none is left.
void KTPlotGroup::legendDoubleClicked(QCPLegend* legend, QCPAbstractLegendItem* item, QMouseEvent*)
{
    if (!legend || !item)
        return;
    QCustomPlot* plot = legend->parentPlot();
    for (int i = 0; i < plot->plottableCount(); ++i) {
        QCPAbstractPlottable* p = plot->plottable(i);
        if (legend->itemWithPlottable(p) == item) {
            plot->removePlottable(p);
            plot->replot();
            // Must leave at once: removePlottable has deleted the graph and its legend entry, so p
            // and item are no longer valid.
            return;
        }
    }
}
