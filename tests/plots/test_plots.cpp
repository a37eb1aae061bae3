// The plot group: registry, grid, variable tree, sample store and refresh,
// and the mouse on real (offscreen) plots.
#include <QtTest>

#include <QCheckBox>
#include <QGridLayout>
#include <QTreeWidget>

#include "ktdebugmon.h"
#include "ktplotgroup.h"

namespace {

using Samples = QVector<QPair<double, double>>;

// Pairs the two parallel sample vectors of the plot registered as number index. Both are read at
// the same i, so a store whose vectors differ in length breaks this helper.
Samples stored(const KTPlotGroup& g, int index)
{
    Samples s;
    for (int i = 0; i < g.keySamples[index].size(); ++i)
        s.append({g.keySamples[index][i], g.valueSamples[index][i]});
    return s;
}

// Reads what the graph was given to draw, as opposed to what the store holds. QCustomPlot keeps
// this container sorted by key, so the pairs come in key order.
Samples graphData(QCPGraph* graph)
{
    Samples s;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        s.append({it->key, it->value});
    return s;
}

// A shown plot group; redraws only when a test lets it.
struct Group
{
    KTPlotGroup g;
    Group()
    {
        g.resize(1400, 900);
        g.show();
        // An interval this long does not run out during a test, so the refresh timer cannot draw
        // behind its back. Tests of the timer set a short interval themselves.
        g.refreshInterval = 3600000;
    }
    // Without an address the key doubles as one, which keeps addresses distinct as long as the
    // keys are. A key that is already registered yields a null plot.
    QCustomPlot* add(const QString& key, const QString& addr = QString())
    {
        // The refresh gate stays shut until due().
        return g.addPlot(key, addr.isEmpty() ? key : addr, "TIME", key);
    }
    // Draws on the next sample.
    void due() { g.lastRefresh.invalidate(); }
    // The sample goes to the current plot: the one added last, unless setCurrentVar chose another.
    void sample(double key, double value)
    {
        due();
        g.addSample(key, value);
    }
};

// Lays the widgets out and draws the plot at its real size.
void ready(QWidget* top, QCustomPlot* plot)
{
    // A failing QVERIFY returns from this helper only. The test is recorded as failed, but the
    // calling slot carries on.
    QVERIFY(QTest::qWaitForWindowExposed(top));
    // Pending layout events must run before the replot, because the replot computes the axis and
    // legend rectangles that the point helpers below read.
    QCoreApplication::processEvents();
    plot->replot();
}

// Two pixels below the axis rect, so the click lands on the time axis and not in the drawing area.
// The rect is current only after a layout and a replot.
QPoint timeAxisPoint(QCustomPlot* p)
{
    const QRect r = p->axisRect()->rect();
    return QPoint(r.center().x(), r.bottom() + 2);
}

// The same idea for the value axis: two pixels left of the axis rect, at half its height.
QPoint valueAxisPoint(QCustomPlot* p)
{
    const QRect r = p->axisRect()->rect();
    return QPoint(r.left() - 2, r.center().y());
}

// Legend items get their rectangles during a replot. A plot whose legend has changed needs another
// replot before this point can be used.
QPoint legendItemPoint(QCustomPlot* p, int item)
{
    return p->legend->item(item)->outerRect().center();
}

// Delivers the event synchronously, so its effects can be checked on return. Following Qt's
// convention a move names no button of its own, and buttons holds the state after the event, which
// is why a release passes Qt::NoButton.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                   buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void drag(QWidget* w, QPoint from, QPoint to)
{
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Moves in quarters of the way. Multiplying before dividing keeps rounding from adding up and
    // puts the last move exactly on the target: for an offset of -100 the steps are -25, -50, -75
    // and -100.
    for (int i = 1; i <= 4; ++i)
        sendMouse(w, QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A point on the item's text (the pane may be narrower than the item).
QPoint itemPoint(QTreeWidget* tree, QTreeWidgetItem* item)
{
    // visualItemRect answers in viewport coordinates, so the point must be sent to
    // tree->viewport() and not to the tree itself.
    const QRect r = tree->visualItemRect(item);
    return QPoint(r.left() + 4, r.center().y());
}

// A double click as the mouse makes it: press, release, double click, release.
void doubleClick(QWidget* w, QPoint pos)
{
    QTest::mousePress(w, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(w, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(w, Qt::LeftButton, {}, pos);
}

// Delta goes into the vertical angle delta, measured in eighths of a degree; 120 is one notch of
// an ordinary wheel. The pixel delta stays empty.
void wheel(QWidget* w, QPoint pos, int delta)
{
    QWheelEvent ev(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &ev);
}

// Builds an item the way plotVariableOf reads it: the name as the text of column 0, the address
// under Qt::UserRole of the same column. The parent owns the item.
QTreeWidgetItem* leaf(QTreeWidgetItem* parent, const QString& name, const QString& addr)
{
    auto* item = new QTreeWidgetItem(parent, {name});
    item->setData(0, Qt::UserRole, addr);
    return item;
}

} // namespace

// QFETCH needs the type known to the meta-type system. The macro specialises a Qt template, so it
// has to stand outside the anonymous namespace, and the alias hides the comma of QPair, which
// would split the macro's argument.
Q_DECLARE_METATYPE(Samples)

class TestPlots : public QObject
{
    Q_OBJECT

private slots:
    void monitorHoldsGroupWithVariableTree()
    {
        KTDebugMon mon;
        KTPlotGroup* group = mon.getPlotGroup();
        QVERIFY(group);
        // The monitor is the group's parent widget, so Qt deletes the group together with it.
        QCOMPARE(group->parentWidget(), &mon);
        QTreeWidget* tree = group->getNameTree();
        QVERIFY(tree);
        QCOMPARE(tree->columnCount(), 1);
        QCOMPARE(tree->headerItem()->text(0), QString("Variables"));
        QCOMPARE(group->getGraphTree()->headerItem()->text(0), QString("Graphs"));
        QVERIFY(group->ui->viewLegend->isChecked());
        QVERIFY(!group->isTimeSync());
        QVERIFY(!group->isViewAllData());
        // A connection handle converts to false when the connect failed, so a mistyped signal or
        // slot shows up here and not as a click without effect.
        for (const QMetaObject::Connection& c : mon.links)
            QVERIFY(bool(c));
    }

    void everyConnectionIsMade()
    {
        Group f;
        f.add("m:a");
        f.add("m:b");
        // Six links belong to the group itself and seven to each plot, so two plots make 20.
        // Adding or removing a connect means changing these numbers.
        QCOMPARE(f.g.links.size(), 6 + 2 * 7);
        for (const QMetaObject::Connection& c : f.g.links)
            QVERIFY(bool(c));
    }

    // --- registry and grid

    void gridSize_data()
    {
        // QtTest runs a slot with the _data suffix first and then the slot of the same name once
        // per row. The column names must match those given to QFETCH.
        QTest::addColumn<int>("plots");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("1") << 1 << 1 << 1;
        QTest::newRow("2") << 2 << 2 << 1;
        // Up to three plots are stacked in one column; from four on, a second column is opened.
        QTest::newRow("3") << 3 << 3 << 1;
        QTest::newRow("4") << 4 << 2 << 2;
        QTest::newRow("5") << 5 << 3 << 2;
        QTest::newRow("6") << 6 << 3 << 2;
        QTest::newRow("7") << 7 << 4 << 2;
        QTest::newRow("8") << 8 << 4 << 2;
        // The grid may have spare places: ten plots get 4 x 3 = 12, and the last two stay empty.
        QTest::newRow("10") << 10 << 4 << 3;
    }
    void gridSize()
    {
        QFETCH(int, plots);
        QFETCH(int, rows);
        QFETCH(int, columns);
        // Starts from values no grid can have, so an output that gridSize leaves unwritten fails
        // the comparison, also in the row that expects zeros.
        int r = -1, c = -1;
        KTPlotGroup::gridSize(plots, r, c);
        QCOMPARE(r, rows);
        QCOMPARE(c, columns);

        // The grid itself, filled row by row.
        Group f;
        for (int i = 0; i < plots; ++i)
            f.add(QString("m:v%1").arg(i));
        QCOMPARE(f.g.shownPlots.size(), plots);
        int maxRow = -1, maxColumn = -1;
        for (int i = 0; i < plots; ++i) {
            // indexOf returns -1 for a widget that is not in the layout, so this is checked before
            // the index is passed to getItemPosition.
            const int at = f.g.plotLayout->indexOf(f.g.shownPlots[i]);
            QVERIFY(at >= 0);
            int row, column, rs, cs;
            f.g.plotLayout->getItemPosition(at, &row, &column, &rs, &cs);
            // With five plots in two columns, plot 4 belongs in row 4 / 2 = 2, column 4 % 2 = 0.
            // With no plots the loop body does not run, so a column count of zero divides nothing.
            QCOMPARE(row, i / columns);
            QCOMPARE(column, i % columns);
            maxRow = std::max(maxRow, row);
            maxColumn = std::max(maxColumn, column);
            QCOMPARE(f.g.shownPlots[i]->parentWidget(), f.g.ui->plotArea);
        }
        // Without plots maxRow stays at -1, and the sum gives the expected 0.
        QCOMPARE(maxRow + 1, rows);
        QCOMPARE(maxColumn + 1, plots == 0 ? 0 : std::min(columns, plots));
    }

    void registry()
    {
        Group f;
        QVERIFY(!f.g.hasPlot("m:a"));
        QVERIFY(!f.g.plotFor("m:a"));
        // A lookup through a container's operator[] would insert an empty entry for the missing
        // key, and hasPlot would then answer true.
        QVERIFY(!f.g.hasPlot("m:a")); // looking does not register
        QCustomPlot* a = f.add("m:a", "100");
        QVERIFY(a);
        QCOMPARE(f.g.currentPlot, a);
        QCOMPARE(f.g.currentAddr(), QString("100"));
        QCOMPARE(f.g.currentIndex, 0);
        QCOMPARE(a->xAxis->range(), QCPRange(0, 1000));
        QCOMPARE(a->yAxis->range(), QCPRange(0, 1));
        QCOMPARE(a->xAxis->label(), QString("TIME"));
        QCOMPARE(a->graph(0)->name(), QString("m:a"));
        QCOMPARE(a->graph(0)->pen().color(), QColor(Qt::black));
        QCOMPARE(a->graph(0)->scatterStyle().shape(), QCPScatterStyle::ssCross);
        QVERIFY(a->legend->visible());
        // The first two values start far above the last two: an inverted range, which stands for
        // no data yet. Clearing a plot's data later sets all four to zero instead.
        QCOMPARE(f.g.plotRanges(a), QVector<double>({1e30, 1e30, -1e30, -1e30}));
        f.g.setPlotRanges(a, 1, 2, 3, 4);
        QCOMPARE(f.g.plotRanges(a), QVector<double>({1, 2, 3, 4}));
        QVERIFY(f.g.plotRanges(nullptr).isEmpty());
        QCOMPARE(f.g.getGraphTree()->topLevelItem(0)->text(0), QString("m:a"));
        // Red marks a plot that is in the grid; hiding it turns the entry blue.
        QCOMPARE(f.g.getGraphTree()->topLevelItem(0)->foreground(0).color(), QColor(Qt::red));

        // A key registered already changes nothing, not even the address map.
        QVERIFY(!f.g.addPlot("m:a", "200", "TIME", "a"));
        QVERIFY(!f.g.addrIndex.contains("200"));
        QCOMPARE(f.g.plots.size(), 1);

        // Two plots under one address: the later one takes it.
        QCustomPlot* b = f.add("m:b", "100");
        QCustomPlot* c = f.add("m:c", "300");
        // The address map holds plot numbers in order of registration, so 1 is m:b. The plot m:a
        // stays registered under its key but is no longer reached through this address.
        QCOMPARE(f.g.addrIndex.value("100"), 1);
        f.g.setCurrentVar("100");
        QCOMPARE(f.g.currentPlot, b);
        QCOMPARE(f.g.currentKey, QString("m:b"));
        f.g.setCurrentVar("999"); // unregistered: nothing
        QCOMPARE(f.g.currentPlot, b);
        QCOMPARE(f.g.plotFor("m:c"), c);
    }

    void hideAndShowAgain()
    {
        Group f;
        QCustomPlot* a = f.add("m:a");
        QCustomPlot* b = f.add("m:b");
        QCustomPlot* c = f.add("m:c");
        QTreeWidget* tree = f.g.getGraphTree();
        QTreeWidgetItem* first = tree->topLevelItem(0);

        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemPoint(tree, first));
        // plotShown is indexed by registration and keeps its length when a plot is hidden, while
        // shownPlots holds only the visible plots in grid order. The two must not be indexed
        // alike.
        QCOMPARE(f.g.plotShown, QVector<bool>({false, true, true}));
        QCOMPARE(f.g.shownPlots, QVector<QCustomPlot*>({b, c}));
        QCOMPARE(first->foreground(0).color(), QColor(Qt::blue));
        // isHidden reports the widget's own hidden flag. It does not depend on whether the window
        // itself has been exposed yet, as isVisible would.
        QVERIFY(a->isHidden());

        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemPoint(tree, first));
        QCOMPARE(f.g.shownPlots, QVector<QCustomPlot*>({b, c, a})); // last in the grid
        QCOMPARE(first->foreground(0).color(), QColor(Qt::red));
        int row, column, rs, cs;
        f.g.plotLayout->getItemPosition(f.g.plotLayout->indexOf(a), &row, &column, &rs, &cs);
        // Three shown plots form a single column, so the plot put back as the last one, at
        // position 2, sits in row 2.
        QCOMPARE(row, 2);
        QVERIFY(!a->isHidden());
    }

    // Hiding every plot leaves an empty grid (no division by zero).
    void hideTheLastShownPlot()
    {
        Group f;
        QCustomPlot* a = f.add("m:a");
        QTreeWidget* tree = f.g.getGraphTree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemPoint(tree, tree->topLevelItem(0)));
        QVERIFY(f.g.shownPlots.isEmpty());
        QVERIFY(a->isHidden());
        // A hidden plot is taken out of the layout, not merely made invisible in its cell.
        QCOMPARE(f.g.plotLayout->count(), 0);
        f.sample(1, 1); // the hidden current plot still stores
        QCOMPARE(f.g.keySamples[0].size(), 1);
    }

    void reset()
    {
        Group f;
        // Gives the variable tree something for reset to remove.
        new QTreeWidgetItem(f.g.getNameTree(), {"main.c"});
        f.add("m:a", "100");
        f.sample(5, 7);
        // Both pointers are set to the plot that reset takes out of the registry, so the test
        // proves they are cleared and do not outlive it.
        f.g.copySource = f.g.currentPlot;
        f.g.syncMaster = f.g.currentPlot;
        f.g.reset();
        QVERIFY(!f.g.currentPlot);
        QCOMPARE(f.g.currentAddr(), QString());
        QCOMPARE(f.g.currentIndex, -1);
        QVERIFY(!f.g.copySource && !f.g.syncMaster);
        QCOMPARE(f.g.getNameTree()->topLevelItemCount(), 0);
        QCOMPARE(f.g.getGraphTree()->topLevelItemCount(), 0);
        f.sample(6, 8); // no current plot: dropped
        QVERIFY(f.g.keySamples.isEmpty());

        // The new plot is number 0 again, as m:a was before. It must start empty and not take over
        // the sample (5, 7) stored under that number.
        f.add("m:b", "200");
        QVERIFY(stored(f.g, 0).isEmpty());
        QVERIFY(f.g.currentPlot->graph(0)->data()->isEmpty());
    }

    // --- variable tree

    void plotVariableOf_data()
    {
        QTest::addColumn<QString>("path");  // item to read, by texts from the top
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("pname");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("addr");
        QTest::newRow("top-level group") << "main.c" << false << "" << "" << "";
        // This item does carry an address in the tree, yet it is refused: a variable needs a
        // parent item. The name is still filled in, while the address stays empty.
        QTest::newRow("top-level leaf") << "lonely" << false << "" << "lonely" << "";
        QTest::newRow("group") << "main.c/state" << false << "" << "" << "";
        QTest::newRow("under top-level") << "main.c/count" << true << "main.c" << "count" << "1000010";
        // The parent name joins the texts of the ancestors from the top with colons.
        QTest::newRow("two levels down") << "main.c/state/mode" << true << "main.c:state" << "mode" << "1000020";
        QTest::newRow("function without locals") << "main.c/idle" << false << "" << "idle" << "";
        // An empty address is treated like a missing one, so neither this leaf nor the function
        // without locals can be traced.
        QTest::newRow("no address yet") << "main.c/pending" << false << "" << "pending" << "";
    }
    void plotVariableOf()
    {
        QFETCH(QString, path);
        QTreeWidget tree;
        auto* top = new QTreeWidgetItem(&tree, {"main.c"});
        top->setData(0, Qt::UserRole, "1000000");
        leaf(top, "count", "1000010");
        auto* group = new QTreeWidgetItem(top, {"state"});
        leaf(group, "mode", "1000020");
        auto* lonely = new QTreeWidgetItem(&tree, {"lonely"});
        lonely->setData(0, Qt::UserRole, "1000030");
        new QTreeWidgetItem(top, {"idle"});
        leaf(top, "pending", "");

        // Only the last part of the path is searched for, in the whole tree, so each text must be
        // unique there. The parts before it serve the reader. With no match, value(0) gives null
        // and the next check stops the test.
        QTreeWidgetItem* item = tree.findItems(path.section('/', -1), Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(item);
        QString pname, name, addr;
        QFETCH(bool, result);
        QCOMPARE(KTPlotGroup::plotVariableOf(item, 0, pname, name, addr), result);
        QTEST(pname, "pname");
        QTEST(name, "name");
        QTEST(addr, "addr");
    }

    void clicksOnVariables()
    {
        Group f;
        QTreeWidget* tree = f.g.getNameTree();
        auto* top = new QTreeWidgetItem(tree, {"main.c"});
        QTreeWidgetItem* a = leaf(top, "a", "1000010");
        QTreeWidgetItem* b = leaf(top, "b", "1000014");
        auto* idle = new QTreeWidgetItem(top, {"idle"});
        tree->expandAll();
        QVERIFY(QTest::qWaitForWindowExposed(&f.g));
        QSignalSpy traces(&f.g, &KTPlotGroup::varTrace);
        QSignalSpy selects(&f.g, &KTPlotGroup::varSelect);

        doubleClick(tree->viewport(), itemPoint(tree, a));
        QCOMPARE(traces.size(), 1);
        QCOMPARE(traces[0], QVariantList({"main.c", "a", "1000010"}));
        QCOMPARE(a->background(0).color(), QColor("green"));
        QCOMPARE(f.g.getMarkedItem(), a);

        doubleClick(tree->viewport(), itemPoint(tree, b));
        QCOMPARE(b->background(0).color(), QColor("green"));
        QCOMPARE(a->background(0).color(), QColor(Qt::transparent));

        // The double clicks above contain ordinary clicks, which can emit varSelect too. Clearing
        // the spy makes the count below refer to the single click alone.
        selects.clear();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemPoint(tree, a));
        QCOMPARE(selects.size(), 1);
        QCOMPARE(selects[0], QVariantList({"main.c", "a", "1000010"}));
        // Selecting a takes the green mark off b, even though a gets no colour itself.
        QCOMPARE(b->background(0).color(), QColor(Qt::transparent));
        QCOMPARE(a->background(0).color(), QColor(Qt::transparent)); // a click colours nothing

        // A group item is no variable.
        selects.clear();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemPoint(tree, top));
        QCOMPARE(selects.size(), 0);
        QCOMPARE(f.g.getMarkedItem(), a);

        // Nor is a function without locals: a double click neither marks it nor asks for a trace.
        traces.clear();
        doubleClick(tree->viewport(), itemPoint(tree, idle));
        QCOMPARE(traces.size(), 0);
        QCOMPARE(selects.size(), 0);
        QCOMPARE(f.g.getMarkedItem(), a);
        // The variables above had their mark replaced by a transparent brush. No brush at all
        // shows that this item's background was never touched.
        QCOMPARE(idle->background(0).style(), Qt::NoBrush);
    }

    // --- samples

    void folding_data()
    {
        QTest::addColumn<Samples>("in");
        QTest::addColumn<Samples>("kept");
        // When the last two stored values and the new one are equal, only the last key moves on:
        // 20 replaces 10, then 30 replaces 20. Both ends of the stretch remain.
        QTest::newRow("constant stretch")
            << Samples{{0, 5}, {10, 5}, {20, 5}, {30, 5}} << Samples{{0, 5}, {30, 5}};
        // A changed value first stores the old one at one time unit before the new key, here (39,
        // 5), and then (40, 7). The line is drawn as a step instead of a slope from 30 to 40.
        QTest::newRow("then a step")
            << Samples{{0, 5}, {10, 5}, {20, 5}, {30, 5}, {40, 7}} << Samples{{0, 5}, {30, 5}, {39, 5}, {40, 7}};
        // The gap from 10 to 10010 is exactly 10000, which is already too wide to fold, so the
        // point at 10 stays.
        QTest::newRow("10000 apart")
            << Samples{{0, 5}, {10, 5}, {10010, 5}} << Samples{{0, 5}, {10, 5}, {10010, 5}};
        // The next sample lies only 10 after 10010, so folding resumes and 10020 replaces 10010.
        QTest::newRow("then folded again")
            << Samples{{0, 5}, {10, 5}, {10010, 5}, {10020, 5}} << Samples{{0, 5}, {10, 5}, {10020, 5}};
        // Key 50 is below the last key 200, so what was stored before is dropped and the store
        // begins afresh with this sample.
        QTest::newRow("time goes back: a new run")
            << Samples{{100, 1}, {200, 2}, {50, 9}} << Samples{{50, 9}};
        // Folding and steps begin with the third sample; otherwise a point (0, 1) would be stored
        // before (1, 2).
        QTest::newRow("two samples are kept as they are") << Samples{{0, 1}, {1, 2}} << Samples{{0, 1}, {1, 2}};
        // The step would fall at 10 - 1 = 9, before the last stored key. It is held at 10 so that
        // the keys never run backwards.
        QTest::newRow("same time, new value: the step stays at that time")
            << Samples{{0, 1}, {10, 1}, {10, 3}} << Samples{{0, 1}, {10, 1}, {10, 1}, {10, 3}};
        // Key 8 has replaced 4 by folding, and the step for key 9 falls on 9 - 1 = 8 as well,
        // hence the point that appears twice.
        QTest::newRow("negative values")
            << Samples{{0, -1}, {4, -1}, {8, -1}, {9, 0}} << Samples{{0, -1}, {8, -1}, {8, -1}, {9, 0}};
    }
    void folding()
    {
        QFETCH(Samples, in);
        Group f;
        f.add("m:a");
        for (const auto& s : in)
            f.g.addSample(s.first, s.second);
        QTEST(stored(f.g, 0), "kept");
    }

    void scrolling_data()
    {
        QTest::addColumn<double>("newest");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // The range keeps its width of 1000 and puts the newest key three quarters along: 1200 -
        // 750 = 450 and 1200 + 250 = 1450.
        QTest::newRow("beyond the right end") << 1200.0 << 450.0 << 1450.0;
        // The ends of the range count as inside, so a key exactly on one does not scroll.
        QTest::newRow("on the right end") << 1000.0 << 0.0 << 1000.0;
        QTest::newRow("inside") << 500.0 << 0.0 << 1000.0;
        // Keys to the left scroll by the same rule: -400 - 750 = -1150 and -400 + 250 = -150.
        QTest::newRow("left of the range") << -400.0 << -1150.0 << -150.0;
    }
    void scrolling()
    {
        QFETCH(double, newest);
        Group f;
        QCustomPlot* p = f.add("m:a");
        f.sample(newest, 0.5);
        QFETCH(double, low);
        QCOMPARE(p->xAxis->range().lower, low);
        QFETCH(double, high);
        QCOMPARE(p->xAxis->range().upper, high);
    }

    void windowedDrawing()
    {
        Group f;
        QCustomPlot* p = f.add("m:a");
        for (double k : {0.0, 500.0})
            f.g.addSample(k, k / 100);
        // The store now holds (0, 0), (500, 5), the step (999, 5) and (1000, 20). The last lies on
        // the right end and is not drawn; (0, 0) lies on the left end and is drawn only as the
        // sample before the first inside.
        f.sample(1000, 20);
        // Only strictly inside the range, with one sample before the first inside.
        QCOMPARE(graphData(p->graph(0)), (Samples{{0, 0}, {500, 5}, {999, 5}}));
        // An index into the store, pointing at the step (999, 5), and not a count of drawn points.
        QCOMPARE(f.g.lastDrawnIndex, 2);

        Group h;
        QCustomPlot* q = h.add("m:b");
        for (int k = 100; k <= 1500; k += 100)
            h.g.addSample(k, k);
        h.due();
        h.g.addSample(1600, 1600);
        // Range 450 .. 1450 after scrolling to 1600? No: the newest key lies
        // beyond 1000, so the range moves to 850 .. 1850.
        QCOMPARE(q->xAxis->range(), QCPRange(850, 1850));
        const Samples drawn = graphData(q->graph(0));
        // The first stored key inside the range is the step at 899, so the point before it, (800,
        // 800), is added to let the line come in from outside.
        QCOMPARE(drawn.first(), qMakePair(800.0, 800.0)); // enters from the left edge
        QCOMPARE(drawn.last(), qMakePair(1600.0, 1600.0));
    }

    void valueRangeOnlyGrows()
    {
        Group f;
        QCustomPlot* p = f.add("m:a");
        for (int i = 0; i < 8; ++i)
            f.g.addSample(10 * (i + 1), i - 2);
        f.sample(90, 6);
        // The smallest value so far is -2 and the largest 6; the axis leaves a margin of one on
        // either side.
        QCOMPARE(p->yAxis->range(), QCPRange(-3, 7));
        f.sample(100, 0);
        QCOMPARE(p->yAxis->range(), QCPRange(-3, 7));
    }

    void refreshGate()
    {
        Group f;
        QCustomPlot* p = f.add("m:a");
        f.sample(1, 1);
        // Refreshes are counted relative to this point, so refreshes made while the plot was set
        // up do not matter.
        const int refreshes = f.g.refreshCount;
        // Within the interval: stored, not drawn, a refresh pending.
        f.g.addSample(2, 2);
        f.g.addSample(3, 3);
        QCOMPARE(f.g.refreshCount, refreshes);
        QCOMPARE(p->graph(0)->dataCount(), 1);
        QVERIFY(f.g.refreshTimer.isActive());
        // The first sample after the interval draws them all.
        f.sample(4, 4);
        QCOMPARE(f.g.refreshCount, refreshes + 1);
        QCOMPARE(graphData(p->graph(0)).last(), qMakePair(4.0, 4.0));
        // The refresh has covered the waiting samples, so the pending timer is stopped and does
        // not refresh a second time for them.
        QVERIFY(!f.g.refreshTimer.isActive());
    }

    // With the event loop running, samples that arrive within an interval
    // are drawn when it ends, also when no further sample comes.
    void refreshWithRunningEventLoop()
    {
        Group f;
        f.g.refreshInterval = 20;
        QCustomPlot* p = f.add("m:a");
        double key = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 200) {
            // The values run through 0 to 6, so neighbours always differ and no sample is folded
            // away.
            for (int i = 0; i < 10; ++i, ++key)
                f.g.addSample(key, int(key) % 7);
            QTest::qWait(1);
        }
        // The loop leaves key one past the last sample sent, hence key - 1. The wait ends as soon
        // as the graph has caught up; the long limit only matters on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(graphData(p->graph(0)).last().first, key - 1, 30000);
    }

    // Many refreshes within one turn of the event loop draw the plot once,
    // when the turn ends, and it shows every sample of the trace in order.
    void refreshesOfOneTurnDrawOnce()
    {
        Group f;
        QCustomPlot* p = f.add("m:a");
        // The plot is drawn once before the counter is connected, so draws from showing the window
        // are not counted.
        ready(&f.g, p);
        int draws = 0;
        QObject::connect(p, &QCustomPlot::afterReplot, [&draws] { ++draws; });
        const int refreshes = f.g.refreshCount;
        for (int key = 1; key <= 600; ++key)
            f.sample(key, (key * 37) % 11);   // each one due: each one refreshes
        QCOMPARE(f.g.refreshCount, refreshes + 600);
        // A refresh only queues the replot. Nothing is drawn until control returns to the event
        // loop, which the wait below allows.
        QCOMPARE(draws, 0);
        QTRY_COMPARE_WITH_TIMEOUT(draws, 1, 60000);
        // Runs the events still waiting, so a second queued draw would be noticed.
        QCoreApplication::processEvents();
        QCOMPARE(draws, 1);
        // Every stored sample (the steps between values included) drawn, in order.
        QVERIFY(stored(f.g, 0).size() > 600);
        // Keys 1 to 600 lie strictly inside the initial range 0 to 1000, so no scrolling or
        // clipping holds a sample back from the graph.
        QCOMPARE(graphData(p->graph(0)), stored(f.g, 0));
    }

    void clearCurrentData()
    {
        Group f;
        QCustomPlot* p = f.add("m:a", "100");
        f.sample(1, 1);
        f.sample(2, 2);
        f.g.clearCurrentData();
        QVERIFY(stored(f.g, 0).isEmpty());
        QCOMPARE(p->graph(0)->dataCount(), 0);
        QCOMPARE(f.g.plotRanges(p), QVector<double>({0, 0, 0, 0}));
    }

    void viewAllData()
    {
        Group f;
        QCustomPlot* a = f.add("m:a", "1");
        for (int k = 0; k < 3000; k += 100)
            f.g.addSample(k, k);
        QCustomPlot* b = f.add("m:b", "2");
        f.sample(7, 7);
        // Hide a: it is drawn all the same.
        QTreeWidget* tree = f.g.getGraphTree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemPoint(tree, tree->topLevelItem(0)));
        QVERIFY(!f.g.plotShown[0]);

        const QCPRange before = a->xAxis->range();
        QCheckBox* box = f.g.ui->viewAllDataBox;
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
        // All stored points are drawn whatever the visible range and the closed refresh gate. For
        // a these are 2 + 28 * 2 = 58 points from 30 samples.
        QCOMPARE(graphData(a->graph(0)), stored(f.g, 0));
        QCOMPARE(graphData(b->graph(0)), stored(f.g, 1));
        // Showing all data fills the graphs but leaves the view where the user had it.
        QCOMPARE(a->xAxis->range(), before);
    }

    // Samples beyond the bound drop the oldest quarter.
    void samplesAreBounded()
    {
        Group f;
        f.add("m:a");
        // The first two samples store one point each and the others two, 2n - 2 in all. For an
        // even MaxSamples that is 18 points over the bound, enough to force one trim.
        const int n = KTPlotGroup::MaxSamples / 2 + 10;
        for (int i = 0; i < n; ++i)
            f.g.addSample(2.0 * i, i); // each sample a step: two entries
        QVERIFY(f.g.keySamples[0].size() <= KTPlotGroup::MaxSamples);
        // Dropping a quarter leaves about three quarters of the bound. A store at or under half
        // would mean that too much was thrown away.
        QVERIFY(f.g.keySamples[0].size() > KTPlotGroup::MaxSamples / 2);
        QCOMPARE(f.g.keySamples[0].last(), 2.0 * (n - 1));
        // Both vectors must be trimmed by the same amount, or keys and values would no longer
        // belong together.
        QCOMPARE(f.g.valueSamples[0].size(), f.g.keySamples[0].size());
    }

    void traceBlocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << QByteArray("1a 2b") << true << 0x1a << 0x2b;
        QTest::newRow("all ones is -1") << QByteArray("10 ffffffff") << true << 0x10 << -1;
        // The numbers are read as 32-bit patterns and taken as signed, so 80000000 becomes the
        // smallest int and FFFFFFFE becomes -2. Either letter case is accepted.
        QTest::newRow("top bit") << QByteArray("80000000 FFFFFFFE") << true << int(0x80000000) << -2;
        QTest::newRow("two blanks") << QByteArray("1  2") << false << 0 << 0;
        QTest::newRow("one number") << QByteArray("12") << false << 0 << 0;
        QTest::newRow("not hex") << QByteArray("1 zz") << false << 0 << 0;
        // Nine hex digits need 33 bits. The block is refused, not cut down to its lower 32 bits.
        QTest::newRow("beyond 32 bits") << QByteArray("1 100000000") << false << 0 << 0;
    }
    void traceBlocks()
    {
        QFETCH(QByteArray, block);
        // The rows that fail expect zeros, so the outputs start at zero and a refused block must
        // not leave a half-read number in them.
        int time = 0, value = 0;
        QFETCH(bool, ok);
        QCOMPARE(KTDebugMon::parseTraceBlock(block, time, value), ok);
        QTEST(time, "time");
        QTEST(value, "value");
    }

    // --- the mouse on real plots

    void valueAxisClickLimitsToVertical()
    {
        Group f;
        QCustomPlot* p = f.add("m:a");
        ready(&f.g, p);
        // Set by hand so that the click on the value axis has something to clear.
        f.g.syncMaster = p;
        QTest::mouseClick(p, Qt::LeftButton, {}, valueAxisPoint(p));
        // The second click checks that picking an axis again neither toggles it off nor lists it
        // twice.
        QTest::mouseClick(p, Qt::LeftButton, {}, valueAxisPoint(p));
        QCOMPARE(p->axisRect()->rangeDrag(), Qt::Vertical);
        QCOMPARE(p->axisRect()->rangeZoom(), Qt::Vertical);
        QCOMPARE(f.g.getSelectedYAxes(), QVector<QCPAxis*>({p->yAxis}));
        QVERIFY(!f.g.syncMaster);

        // Zooming and dragging now act on the value axis only.
        const QCPRange x = p->xAxis->range();
        const QCPRange y = p->yAxis->range();
        const QPoint mid = p->axisRect()->rect().center();
        wheel(p, mid, 120);
        QCOMPARE(p->xAxis->range(), x);
        QVERIFY(p->yAxis->range() != y);
        const QCPRange zoomed = p->yAxis->range();
        // The drag is diagonal on purpose: its 80 horizontal pixels must have no effect on the
        // time axis.
        drag(p, mid, mid + QPoint(80, 60));
        QCOMPARE(p->xAxis->range(), x);
        QVERIFY(p->yAxis->range() != zoomed);

        // A click on the graph gives both directions back and unpicks the axis.
        f.sample(500, 0.5);
        p->replot();
        QTest::mouseClick(p, Qt::LeftButton, {}, p->graph(0)->coordsToPixels(500, 0.5).toPoint());
        QCOMPARE(p->axisRect()->rangeDrag(), Qt::Horizontal | Qt::Vertical);
        QCOMPARE(p->axisRect()->rangeZoom(), Qt::Horizontal | Qt::Vertical);
        QVERIFY(f.g.getSelectedYAxes().isEmpty());
    }

    void timeAxisClickAndSync()
    {
        Group f;
        QCustomPlot* a = f.add("m:a");
        QCustomPlot* b = f.add("m:b");
        QCustomPlot* c = f.add("m:c");
        ready(&f.g, a);
        // Picks a value axis first, so the next click can show that choosing the time axis unpicks
        // it.
        QTest::mouseClick(a, Qt::LeftButton, {}, valueAxisPoint(a));
        QCOMPARE(f.g.getSelectedYAxes().size(), 1);
        QTest::mouseClick(a, Qt::LeftButton, {}, timeAxisPoint(a));
        QCOMPARE(f.g.syncMaster, a);
        QVERIFY(f.g.getSelectedYAxes().isEmpty());
        QCOMPARE(a->axisRect()->rangeDrag(), Qt::Horizontal);

        // Hide c: it does not follow.
        QTreeWidget* tree = f.g.getGraphTree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemPoint(tree, tree->topLevelItem(2)));
        // With c gone the grid has two rows instead of three and a changes size. The layout and
        // the replot must be done before the middle of its axis rect is read.
        QCoreApplication::processEvents();
        a->replot();

        // Without "Time Sync" nothing follows.
        const QPoint mid = a->axisRect()->rect().center();
        drag(a, mid, mid + QPoint(-100, 0));
        QCOMPARE(b->xAxis->range(), QCPRange(0, 1000));

        QTest::mouseClick(f.g.ui->timeSyncBox, Qt::LeftButton);
        QVERIFY(f.g.isTimeSync());
        // The vertical part of this drag shows that a still moves only in time after the click on
        // its time axis.
        drag(a, mid, mid + QPoint(-150, 30));
        QVERIFY(a->xAxis->range() != QCPRange(0, 1000));
        QCOMPARE(b->xAxis->range(), a->xAxis->range());
        QCOMPARE(c->xAxis->range(), QCPRange(0, 1000));
        QCOMPARE(a->yAxis->range(), QCPRange(0, 1)); // horizontal only

        // Each follower is connected again after following.
        QVERIFY(bool(f.g.timeAxisLinks.value(b)));
        QTest::mouseClick(f.g.ui->timeSyncBox, Qt::LeftButton);
        const QCPRange kept = b->xAxis->range();
        drag(a, mid, mid + QPoint(-100, 0));
        QCOMPARE(b->xAxis->range(), kept);
    }

    void axisDoubleClick()
    {
        Group f;
        QCustomPlot* a = f.add("m:a");
        ready(&f.g, a);
        QTest::mouseClick(a, Qt::LeftButton, {}, valueAxisPoint(a));
        QCOMPARE(a->axisRect()->rangeDrag(), Qt::Vertical);
        // The single click inside the double click narrows the plot to horizontal; the double
        // click that follows must widen it to both directions again.
        doubleClick(a, timeAxisPoint(a));
        QCOMPARE(a->axisRect()->rangeDrag(), Qt::Horizontal | Qt::Vertical);
        QCOMPARE(a->axisRect()->rangeZoom(), Qt::Horizontal | Qt::Vertical);
        QCOMPARE(f.g.syncMaster, a);
        doubleClick(a, valueAxisPoint(a));
        QVERIFY(!f.g.syncMaster);
        QCOMPARE(a->axisRect()->rangeDrag(), Qt::Horizontal | Qt::Vertical);
    }

    void legendClicksCopyASnapshot()
    {
        Group f;
        QCustomPlot* a = f.add("m:a", "1");
        f.sample(10, 1);
        f.sample(20, 2);
        QCustomPlot* b = f.add("m:b", "2");
        ready(&f.g, a);
        // ready() replots only a, and the legend of b needs a replot of its own before it can be
        // clicked.
        b->replot();

        QTest::mouseClick(a, Qt::LeftButton, {}, legendItemPoint(a, 0));
        QCOMPARE(f.g.copySource, a);
        QTest::mouseClick(a, Qt::LeftButton, {}, legendItemPoint(a, 0)); // same plot: kept
        QCOMPARE(f.g.copySource, a);
        QTest::mouseClick(b, Qt::LeftButton, {}, legendItemPoint(b, 0));
        QVERIFY(!f.g.copySource);
        QCOMPARE(b->graphCount(), 2);
        QCPGraph* copy = b->graph(1);
        QCOMPARE(copy->name(), QString("m:a"));
        QCOMPARE(copy->pen().color(), QColor(Qt::blue));
        QCOMPARE(copy->scatterStyle().shape(), QCPScatterStyle::ssCircle);
        QCOMPARE(graphData(copy), graphData(a->graph(0)));
        QCOMPARE(b->legend->itemCount(), 2);

        // A snapshot: the source's later samples stay out of the copy.
        f.g.setCurrentVar("1");
        f.sample(30, 3);
        // The third sample adds a step too, (29, 2) and (30, 3), so a now draws four points
        // against the copy's two.
        QVERIFY(a->graph(0)->dataCount() > 2);
        QCOMPARE(copy->dataCount(), 2);
        // QCPGraph holds its data through a shared pointer. Had the copy taken the pointer and not
        // the points, clearing the source would empty it as well.
        a->graph(0)->data()->clear();
        QCOMPARE(copy->dataCount(), 2);

        // A third click on b picks it as a new source.
        b->replot();
        QTest::mouseClick(b, Qt::LeftButton, {}, legendItemPoint(b, 0));
        QCOMPARE(f.g.copySource, b);
    }

    void graphDoubleClicksCopy()
    {
        Group f;
        QCustomPlot* a = f.add("m:a", "1");
        f.sample(500, 0.5);
        QCustomPlot* b = f.add("m:b", "2");
        f.sample(300, 0.25);
        ready(&f.g, a);
        b->replot();
        // Set by hand to show that a double click on a graph ends the role of sync master.
        f.g.syncMaster = a;
        doubleClick(a, a->graph(0)->coordsToPixels(500, 0.5).toPoint());
        QCOMPARE(f.g.copySource, a);
        QVERIFY(!f.g.syncMaster);
        doubleClick(b, b->graph(0)->coordsToPixels(300, 0.25).toPoint());
        QCOMPARE(b->graphCount(), 2);
        QCOMPARE(graphData(b->graph(1)), graphData(a->graph(0)));
        QVERIFY(!f.g.copySource);
    }

    void legendDoubleClickRemovesAGraph()
    {
        Group f;
        QCustomPlot* a = f.add("m:a", "1");
        f.sample(10, 1);
        QCustomPlot* b = f.add("m:b", "2");
        f.sample(10, 5);
        ready(&f.g, a);
        b->replot();
        // Copy a into b, then remove b's traced graph: the copy takes the samples.
        QTest::mouseClick(a, Qt::LeftButton, {}, legendItemPoint(a, 0));
        QTest::mouseClick(b, Qt::LeftButton, {}, legendItemPoint(b, 0));
        QCOMPARE(b->graphCount(), 2);
        b->replot();
        doubleClick(b, legendItemPoint(b, 0));
        QCOMPARE(b->graphCount(), 1);
        QCOMPARE(b->graph(0)->name(), QString("m:a"));
        QCOMPARE(b->legend->itemCount(), 1);
        // Samples are drawn into graph 0, whichever graph that is. After the removal it is the
        // copy, so it now shows b's samples under the name m:a.
        f.sample(20, 6);
        QCOMPARE(graphData(b->graph(0)).last(), qMakePair(20.0, 6.0));

        // The last graph goes too; the plot then draws nothing and nothing breaks.
        b->replot();
        f.g.copySource = nullptr;
        doubleClick(b, legendItemPoint(b, 0));
        QCOMPARE(b->graphCount(), 0);
        // Storing, clearing and viewing all data each have to cope with a plot whose graph(0) is
        // null.
        f.sample(30, 7);
        f.g.clearCurrentData();
        QTest::mouseClick(f.g.ui->viewAllDataBox, Qt::LeftButton);
        // A copy from a plot without graphs leaves an empty graph and the source.
        f.g.copySource = b;
        // The new graph is added to a before the missing source graph is noticed, so the call
        // returns false with a's count up from one to two and the source still set.
        QVERIFY(!f.g.copyGraphInto(a));
        QCOMPARE(a->graphCount(), 2);
        QCOMPARE(f.g.copySource, b);
    }

    // Copies past the pen and shape tables take them round again.
    void manyCopies()
    {
        Group f;
        QCustomPlot* a = f.add("m:a");
        QCustomPlot* b = f.add("m:b");
        for (int i = 0; i < 20; ++i) {
            // A successful copy clears the source, so it must be set again in every round.
            f.g.copySource = a;
            QVERIFY(f.g.copyGraphInto(b));
        }
        QCOMPARE(b->graphCount(), 21);
        // Graph i was added as graph number i + 1 of its plot.
        for (int i = 1; i < 21; ++i) {
            // The tables have 15 pens and 14 shapes, so they wrap at different graphs: graph 14
            // takes pen 15 % 15 = 0, while graph 13 already takes shape 14 % 14 = 0.
            QCOMPARE(b->graph(i)->pen().color(), f.g.graphPens[(i + 1) % 15].color());
            QCOMPARE(int(b->graph(i)->scatterStyle().shape()), f.g.scatterShapes[(i + 1) % 14]);
        }
        // The first number past the end of each table leads back to its first entry.
        QCOMPARE(f.g.graphPen(15).color(), QColor(Qt::black));
        QCOMPARE(f.g.scatterShape(14), QCPScatterStyle::ssCross);
    }

    void viewLegend()
    {
        Group f;
        QCustomPlot* a = f.add("m:a");
        // The box starts out checked, so the first click hides the legend and the second brings it
        // back.
        QTest::mouseClick(f.g.ui->viewLegend, Qt::LeftButton);
        QVERIFY(!a->legend->visible());
        QTest::mouseClick(f.g.ui->viewLegend, Qt::LeftButton);
        QVERIFY(a->legend->visible());
    }
};

// Creates the QApplication that the widgets need and runs the private slots. The moc include after
// it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestPlots)
#include "test_plots.moc"
