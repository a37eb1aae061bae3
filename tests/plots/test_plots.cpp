#include <QtTest>

#include <QTreeWidget>

#include "ktdebugmon.h"
#include "ktplotgroup.h"

class TestPlots : public QObject
{
    Q_OBJECT

private slots:
    void monitorHoldsGroupWithVariableTree()
    {
        KTDebugMon mon;
        KTPlotGroup* group = mon.getPlotGroup();
        QVERIFY(group);
        QCOMPARE(group->parentWidget(), &mon);
        QTreeWidget* tree = group->getNameTree();
        QVERIFY(tree);
        QCOMPARE(tree->columnCount(), 1);
        QCOMPARE(tree->headerItem()->text(0), QString("Variables"));
    }
};

QTEST_MAIN(TestPlots)
#include "test_plots.moc"
