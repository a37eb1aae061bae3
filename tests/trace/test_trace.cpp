// The trace road end to end: the trace monitor sends "t" and the parameter
// line through the real link to the simulated probe, which streams trace
// blocks; they become the samples of the variable's plot; "T" stops it.
#include "monitorrig.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QDockWidget>

#include "ktdebugmon.h"
#include "simroad.h"
#include "ktplotgroup.h"
#include "ktserialport.h"
#include "persona_trace.h"
#include "tarvikform.h"

namespace {

using Script = QList<QPair<quint32, quint32>>;

struct TraceRig : MonitorRig
{
    TracePersona mcu;
    KTDebugMon* mon;

    TraceRig()
    {
        mon = w->getProbeWindow();
        attach(&mcu, 4);
        w->setConnectionKind(1);
        mon->resetBox->setChecked(false);
    }
    void choose(const QString& pname, const QString& name, const QString& addr)
    {
        mon->selectVar(pname, name, addr);
    }
    // Clicks Trace; the start waits for the MCU inside the click.
    void clickTrace() { QTest::mouseClick(mon->traceButton, Qt::LeftButton); }
    void clickStop() { QTest::mouseClick(mon->stopButton, Qt::LeftButton); }
    KTPlotGroup* group() { return mon->getPlotGroup(); }
    QVector<double> keys() { return group()->keySamples.value(group()->currentIndex); }
    QVector<double> values() { return group()->valueSamples.value(group()->currentIndex); }
};

Script ramp(int n)
{
    Script s;
    for (int i = 0; i < n; ++i)
        s.append({quint32(10 * i), quint32(i % 3 == 0 ? -i : 3 * i)});
    return s;
}

// The store holds exactly the samples sent, in order, with a step point
// (one key unit before a change, at the old value) wherever the value changed.
bool holdsExactly(const QVector<double>& keys, const QVector<double>& values, const Script& sent, QString& why)
{
    int k = 0;
    for (int i = 0; i < sent.size(); ++i) {
        const double key = double(qint32(sent[i].first));
        const double value = double(qint32(sent[i].second));
        if (i > 1 && k < keys.size() && keys[k] == key - 1 && values[k] == values[k - 1] && values[k] != value)
            ++k; // the step point
        if (k >= keys.size() || keys[k] != key || values[k] != value) {
            why = QString("sample %1 (%2, %3) not at entry %4").arg(i).arg(key).arg(value).arg(k);
            return false;
        }
        ++k;
    }
    if (k != keys.size()) {
        why = QString("%1 entries more than sent").arg(keys.size() - k);
        return false;
    }
    return true;
}

// The items of the probe window's tree named name under "Global Variables".
QList<QTreeWidgetItem*> globalsNamed(QTreeWidget* tree, const QString& name)
{
    QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](QTreeWidgetItem* item) {
                                   return !item->parent() || item->parent()->text(0) != "Global Variables";
                               }),
                found.end());
    return found;
}

} // namespace

class TestTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("TARVIK_INSTALL")); }

    void connectionsAreMade()
    {
        TraceRig r;
        QCOMPARE(r.mon->links.size(), 4);
        for (const QMetaObject::Connection& c : r.mon->links)
            QVERIFY(bool(c));
    }

    void traceRoad()
    {
        TraceRig r;
        const Script sent = ramp(300) + Script{{3000, 0xffffffffu}, {3010, 0x7fffffffu}, {3020, 0x80000000u}};
        r.mcu.setScript(sent);
        r.mcu.hold = true;
        r.choose("main.c", "count", "1000010");
        r.clickTrace();
        r.mcu.hold = false;

        QCOMPARE(r.peer.received(), QByteArray("t1000010 0 FFFFFFFF 7 20\r"));
        QCOMPARE(r.mcu.params, QList<QByteArray>({"1000010 0 FFFFFFFF 7 20"}));
        QVERIFY(r.mon->isTracing());
        QVERIFY(!r.mon->traceButton->isEnabled());
        QVERIFY(r.mon->stopButton->isEnabled());
        QCOMPARE(r.mon->stopButton->palette().color(QPalette::Button), QColor(Qt::green));
        QCOMPARE(r.mon->traceButton->palette().color(QPalette::Button), QColor(Qt::red));
        QVERIFY(!r.group()->ui->timeSyncBox->isCheckable());
        QVERIFY(!r.group()->ui->viewAllDataBox->isCheckable());
        QVERIFY(r.output().contains("trace count 1000010 in main.c"));
        QVERIFY(r.group()->hasPlot("main.c:count"));
        QCOMPARE(r.group()->currentAddr(), QString("1000010"));
        QCOMPARE(r.mon->addressEdit->text(), QString("1000010"));

        QTRY_VERIFY_WITH_TIMEOUT(!r.keys().isEmpty() && r.keys().last() == 3020, 30000);
        QString why;
        QVERIFY2(holdsExactly(r.keys(), r.values(), sent, why), qPrintable(why));
        QCOMPARE(r.values().last(), double(INT_MIN));

        r.peer.clearReceived();
        r.clickStop();
        QCOMPARE(r.peer.received(), QByteArray("T"));
        QCOMPARE(r.mcu.stops, 1);
        QVERIFY(!r.mon->isTracing());
        QVERIFY(r.mon->traceButton->isEnabled());
        QVERIFY(!r.mon->stopButton->isEnabled());
        QVERIFY(r.mon->addressEdit->text().isEmpty());
        QVERIFY(r.mon->nameEdit->text().isEmpty());
        QVERIFY(r.mon->moduleEdit->text().isEmpty());
        QVERIFY(r.group()->ui->timeSyncBox->isCheckable());
        QVERIFY(!r.output().contains("ERR"));

        // Blocks after the stop reach nobody.
        const int count = r.keys().size();
        r.peer.send(TracePersona::traceBlock(4000, 1));
        McuPeer::spin(100);
        QCOMPARE(r.keys().size(), count);
    }

    // The link's trace blocks reach the plot through the window's trace-sample
    // slot: one connection however often a trace starts, none after the stop.
    void blocksGoThroughTheWindow()
    {
        TraceRig r;
        KTSerialPort* link = r.w->getSerialPort();
        r.choose("main.c", "count", "1000010");
        r.clickTrace();
        r.mon->trace("main.c", "other", "1000020");
        QVERIFY(r.mon->isTracing());
        r.peer.send(TracePersona::traceBlock(7, 70));
        QTRY_COMPARE_WITH_TIMEOUT(r.keys(), QVector<double>{7}, 30000);
        QCOMPARE(r.group()->currentKey, QString("main.c:other"));

        QVERIFY(QObject::disconnect(link, &KTSerialPort::traceReadReady, r.w, &Tarvik::readProbeData));
        QVERIFY(!QObject::disconnect(link, &KTSerialPort::traceReadReady, r.w, &Tarvik::readProbeData));
        r.peer.send(TracePersona::traceBlock(8, 80));
        McuPeer::spin(100);
        QCOMPARE(r.keys(), QVector<double>{7});

        r.mon->trace("main.c", "count", "1000010");
        r.clickStop();
        QVERIFY(!QObject::disconnect(link, &KTSerialPort::traceReadReady, r.w, &Tarvik::readProbeData));
    }

    void traceSamples_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QVector<double>>("sample");   // key, value; empty: dropped
        QTest::newRow("time and value") << QByteArray("1a 2b") << QVector<double>{26, 43};
        QTest::newRow("all ones is -1") << QByteArray("10 FFFFFFFF") << QVector<double>{16, -1};
        QTest::newRow("two blanks") << QByteArray("1  2") << QVector<double>();
        QTest::newRow("one number") << QByteArray("12") << QVector<double>();
        QTest::newRow("three numbers") << QByteArray("1 2 3") << QVector<double>();
        QTest::newRow("not hexadecimal") << QByteArray("1 zz") << QVector<double>();
        QTest::newRow("empty") << QByteArray() << QVector<double>();
    }
    void traceSamples()
    {
        QFETCH(QByteArray, block);
        QFETCH(QVector<double>, sample);
        TraceRig r;
        QVERIFY(r.mon->addPlotVariable("main.c", "count", "1000010"));
        r.group()->setCurrentVar("1000010");
        r.w->readProbeData(block);
        if (sample.isEmpty()) {
            QVERIFY(r.keys().isEmpty());
        } else {
            QCOMPARE(r.keys(), QVector<double>{sample[0]});
            QCOMPARE(r.values(), QVector<double>{sample[1]});
        }
        QVERIFY(!r.output().contains("ERR"));
    }

    // While samples stream, the plot shows them: the newest sample is drawn
    // within a refresh of its arrival, with the event loop running.
    void plotFollowsTheStream()
    {
        TraceRig r;
        Script sent;
        for (int i = 0; i < 3000; ++i)
            sent.append({quint32(10 * i), quint32((i * 7) % 50)});
        r.mcu.blocksPerTick = 10;
        r.mcu.setScript(sent);
        r.mcu.hold = true;
        r.choose("main.c", "count", "1000010");
        r.clickTrace();
        r.mcu.hold = false;
        QCustomPlot* plot = r.group()->currentPlot;
        QCPGraph* graph = plot->graph(0);
        const auto newestDrawn = [&] { return graph->dataCount() ? (graph->data()->constEnd() - 1)->key : -1.0; };
        QTRY_VERIFY_WITH_TIMEOUT(newestDrawn() > 0 && newestDrawn() < 29990, 30000); // moving
        QTRY_VERIFY_WITH_TIMEOUT(!r.keys().isEmpty() && r.keys().last() == 29990, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(newestDrawn(), 29990.0, 30000);
        QVERIFY(plot->xAxis->range().contains(29990));
    }

    // The target's time is unsigned and wraps: neither its top bit nor a
    // wrap starts a new run; a time that goes back does.
    void traceTime_data()
    {
        QTest::addColumn<QList<quint32>>("times");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        QTest::newRow("top bit") << QList<quint32>{0x7ffffff0u, 0x80000000u, 0x80000010u} << 2147483632.0
                                 << 2147483664.0;
        QTest::newRow("wrap") << QList<quint32>{0xfffffff0u, 0x10u, 0x20u} << 4294967280.0 << 4294967328.0;
        QTest::newRow("going back") << QList<quint32>{0x100u, 0x200u, 0x50u} << 80.0 << 80.0;
    }
    void traceTime()
    {
        QFETCH(QList<quint32>, times);
        TraceRig r;
        QVERIFY(r.mon->addPlotVariable("main.c", "count", "1000010"));
        r.group()->setCurrentVar("1000010");
        int value = 0;
        for (quint32 t : times)
            r.w->readProbeData(QByteArray::number(t, 16) + " " + QByteArray::number(++value));
        QTEST(r.keys().first(), "first");
        QTEST(r.keys().last(), "last");
    }

    void parameterLine_data()
    {
        QTest::addColumn<bool>("irq");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("initial") << false << true << true << true << "0" << QByteArray("a0 0 FFFFFFFF 7 20\r");
        QTest::newRow("all four") << true << true << true << true << "0" << QByteArray("a0 0 FFFFFFFF 17 20\r");
        QTest::newRow("none") << false << false << false << false << "0" << QByteArray("a0 0 FFFFFFFF 0 20\r");
        QTest::newRow("irq and read") << true << false << true << false << "5" << QByteArray("a0 5 FFFFFFFF 12 20\r");
        QTest::newRow("empty data") << false << true << true << true << "" << QByteArray("a0  FFFFFFFF 7 20\r");
    }
    void parameterLine()
    {
        KTDebugMon mon;
        mon.addressEdit->setText("a0");
        QFETCH(bool, irq);
        QFETCH(bool, write);
        QFETCH(bool, read);
        QFETCH(bool, enable);
        QFETCH(QString, data);
        mon.irqBox->setChecked(irq);
        mon.writeBox->setChecked(write);
        mon.readBox->setChecked(read);
        mon.enableBox->setChecked(enable);
        mon.dataEdit->setText(data);
        QTEST(mon.parameterLine(), "line");
    }

    void refusalsSayWhy_data()
    {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("told");
        QTest::newRow("empty address") << "" << 1 << 4 << "choose a variable";
        QTest::newRow("UART connection") << "1000010" << 0 << 4 << "set COM = JTAG in the project, or type set comm jtag";
        QTest::newRow("disconnected") << "1000010" << 1 << 0 << "the MCU is not connected";
    }
    // Nothing is sent; the output pane says what is missing.
    void refusalsSayWhy()
    {
        TraceRig r;
        QFETCH(QString, addr);
        QFETCH(int, kind);
        QFETCH(int, state);
        QFETCH(QString, told);
        r.choose("main.c", "count", addr);
        r.w->ui->tabWidget->setCurrentIndex(2);
        r.w->connectionKind = kind;
        r.w->mcuState = state;
        const QString before = r.output();
        r.clickTrace();
        QVERIFY(!r.peer.waitForBytes(1, 100));
        const QString said = r.output().mid(before.size());
        QVERIFY2(said.contains("ERR:") && said.contains(told), qPrintable(said));
        QVERIFY2(!said.contains("serial settings"), qPrintable(said)); // its COM type box is not the user's to change
        QCOMPARE(r.w->ui->tabWidget->currentIndex(), 0);                 // said where the user looks
        QVERIFY(r.mon->traceButton->isEnabled());
        QVERIFY(!r.mon->stopButton->isEnabled());
        QVERIFY(!r.mon->isTracing());
        QVERIFY(r.prompts.records.isEmpty());
    }

    // Trace again for the current variable: taken as a stop.
    void traceAgainStops()
    {
        TraceRig r;
        r.choose("main.c", "count", "1000010");
        r.clickTrace();
        r.clickStop();
        QCOMPARE(r.mcu.stops, 1);
        r.peer.clearReceived();
        r.choose("main.c", "count", "1000010");
        r.clickTrace();
        QCOMPARE(r.peer.received(), QByteArray("T"));
        QCOMPARE(r.mcu.starts, 1);
        QVERIFY(!r.mon->isTracing());
        QVERIFY(r.mon->addressEdit->text().isEmpty());

        // Another variable, then the first again: a new plot is not needed.
        r.choose("main.c", "other", "1000020");
        r.clickTrace();
        QVERIFY(r.mon->isTracing());
        r.peer.clearReceived();
        r.mon->trace("main.c", "count", "1000010");
        QCOMPARE(r.peer.received(), QByteArray("Tt1000010 0 FFFFFFFF 7 20\r"));
        QCOMPARE(r.group()->plots.size(), 2);
        QCOMPARE(r.group()->currentKey, QString("main.c:count"));
        QVERIFY(r.mon->isTracing());
    }

    // A double click on the variable being traced stops twice and starts nothing.
    void doubleClickOnTracedVariable()
    {
        TraceRig r;
        QTreeWidget* tree = r.group()->getNameTree();
        auto* top = new QTreeWidgetItem(tree, {"main.c"});
        auto* count = new QTreeWidgetItem(top, {"count"});
        count->setData(0, Qt::UserRole, "1000010");
        tree->expandAll();
        // The tree's own clicks are tested with the plot group; here the
        // signals a double click gives (a click first) reach the monitor.
        const auto doubleClick = [&] {
            emit tree->itemClicked(count, 0);
            emit tree->itemDoubleClicked(count, 0);
        };
        doubleClick();
        QVERIFY(r.mon->isTracing());
        QCOMPARE(r.mcu.starts, 1);
        doubleClick();
        QCOMPARE(r.mcu.stops, 2);
        QCOMPARE(r.mcu.starts, 1);
        QVERIFY(!r.mon->isTracing());
    }

    // The probe window as the user meets it: the variable tree wide enough
    // for the names, and a real double click on a variable starts its trace.
    void doubleClickInTheShownWindow()
    {
        TraceRig r;
        r.w->resize(1200, 800);
        r.w->show();
        r.w->ui->dockWidget_2->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.w));
        QTreeWidget* tree = r.group()->getNameTree();
        auto* globals = new QTreeWidgetItem(tree, {"Global Variables"});
        auto* count = new QTreeWidgetItem(globals, {"counter_value"});
        count->setData(0, Qt::UserRole, "1000010");
        tree->expandAll();
        QTRY_VERIFY(tree->isVisible());
        QTRY_VERIFY2(tree->viewport()->width() >= tree->fontMetrics().horizontalAdvance("Global Variables"),
                     qPrintable(QString::number(tree->viewport()->width())));
        const QPoint at = tree->visualItemRect(count).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY(r.mon->isTracing());
        QCOMPARE(r.mcu.starts, 1);
        QCOMPARE(r.mon->nameEdit->text(), QString("counter_value"));
        r.clickStop();
    }

    void resetRunsTheProgramFirst()
    {
        TraceRig r;
        r.mon->resetBox->setChecked(true);
        r.choose("main.c", "count", "1000010");
        r.clickTrace(); // makes the plot
        r.mcu.setScript({{5, 5}, {6, 6}});
        QTRY_COMPARE(r.keys().size(), 2);
        r.mon->trace("main.c", "other", "1000020");
        QCOMPARE(r.group()->currentKey, QString("main.c:other"));
        r.peer.clearReceived();
        bool ran = false;
        QObject::connect(r.w->ui->actionRun, &QAction::triggered, [&] { ran = true; });
        r.mon->trace("main.c", "count", "1000010");
        QVERIFY(ran);
        // The stop of the other trace, then Run ("R" on the JTAG probe, and
        // the probe's monitor asked whether debugging is on), then the start.
        QVERIFY2(r.peer.received().startsWith("TRr1f800700 1\rt"), r.peer.received().constData());
        QVERIFY(r.keys().isEmpty()); // the samples were cleared for the new run
        QVERIFY(r.mon->isTracing());
    }

    // A user's own project over JTAG: New Project, Build Debug, "set comm
    // jtag" typed, Connect to the probe and a double click on a global in the
    // probe window, RESET ticked as it starts: Run restarts the program at its
    // load address, then the trace of the variable starts, without an error
    // on the way.
    void newProjectTraceRunsFirst()
    {
        MonitorRig r;
        TracePersona probe;
        QTemporaryDir dir;
        const QString image = simroad::buildOwnProject(*r.w, dir.path(), "tracer", simroad::tickProgram(), "Y6");
        QVERIFY2(!image.isEmpty(), qPrintable(r.output().right(1500)));

        r->ui->lineEdit->setText("set comm jtag");
        QTest::keyClick(r->ui->lineEdit, Qt::Key_Return);
        QCOMPARE(r->connectionKind, 1);
        r.peer.setPersona(&probe);
        r.chooseLine(1500000, true);
        r->ui->sportconbtn->click();
        QTRY_COMPARE(r->ui->mcuStateLabel->text(), QString("MCU Run in ROM"));  // the probe's greeting

        KTDebugMon* mon = r->getProbeWindow();
        QVERIFY(mon->resetBox->isChecked());
        r->resize(1200, 800);
        r->show();
        r->ui->dockWidget_2->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.w));
        QTreeWidget* tree = mon->getPlotGroup()->getNameTree();
        const QList<QTreeWidgetItem*> found = globalsNamed(tree, "count");
        QCOMPARE(found.size(), 1);
        tree->expandAll();
        QTRY_VERIFY(tree->isVisible());
        tree->scrollToItem(found.first());
        const QPoint at = tree->visualItemRect(found.first()).center();
        r->clearOutputWindow();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY(mon->isTracing());
        QVERIFY2(!r.output().contains("ERR"), qPrintable(r.output()));
        QCOMPARE(probe.runs, 1);
        QCOMPARE(probe.jumps, QList<quint32>{0x10000000u});
        QCOMPARE(probe.params.size(), 1);
        QCOMPARE(probe.params.first().split(' ').first(), found.first()->data(0, Qt::UserRole).toString().toLatin1());
        QTest::mouseClick(mon->stopButton, Qt::LeftButton);
    }

    // A global clicked in the probe window, then the program's list made anew
    // (main.c changed and built again, or a new project built): the window
    // keeps no hold on the old list, and clicks and a double click on the new
    // one mark it and ask for its trace.
    void clicksAfterTheListIsMadeAnew_data()
    {
        QTest::addColumn<bool>("newProject");
        QTest::newRow("build again") << false;
        QTest::newRow("new project") << true;
    }

    void clicksAfterTheListIsMadeAnew()
    {
        QFETCH(bool, newProject);
        MonitorRig r;
        QTemporaryDir dir;
        QVERIFY2(!simroad::buildOwnProject(*r.w, dir.path(), "marked", simroad::tickProgram(), "Y7").isEmpty(),
                 qPrintable(r.output().right(1500)));
        r->resize(1200, 800);
        r->show();
        r->ui->dockWidget_2->show();
        QVERIFY(QTest::qWaitForWindowExposed(r.w));
        KTPlotGroup* group = r->getProbeWindow()->getPlotGroup();
        QTreeWidget* tree = group->getNameTree();
        const auto clickGlobal = [&](bool twice) {
            tree->expandAll();
            const QList<QTreeWidgetItem*> found = globalsNamed(tree, "count");
            if (found.size() != 1)
                return static_cast<QTreeWidgetItem*>(nullptr);
            tree->scrollToItem(found.first());
            const QPoint at = tree->visualItemRect(found.first()).center();
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            if (twice)
                QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            return found.first();
        };
        QTRY_VERIFY(tree->isVisible());
        QVERIFY(clickGlobal(false));
        QVERIFY(group->getMarkedItem());

        QByteArray source = simroad::tickProgram();
        source.replace("count++;", "count += 2;");
        if (newProject) {
            QVERIFY(!simroad::buildOwnProject(*r.w, dir.path(), "again", source, "T4").isEmpty());
        } else {
            QFile c(r->project->getPath() + "/main.c");
            QVERIFY(c.open(QIODevice::WriteOnly) && c.write(source) == source.size());
            c.close();
            r->ui->actionBuild_Debug->trigger();
            simroad::waitForBuild(*r.w);
        }
        QCOMPARE(group->getMarkedItem(), static_cast<QTreeWidgetItem*>(nullptr));

        QSignalSpy selects(group, &KTPlotGroup::varSelect);
        QSignalSpy traces(group, &KTPlotGroup::varTrace);
        QTreeWidgetItem* count = clickGlobal(false);
        QVERIFY(count);
        QCOMPARE(selects.size(), 1);
        QCOMPARE(group->getMarkedItem(), count);
        QCOMPARE(clickGlobal(true), count);
        QCOMPARE(traces.size(), 1);
        QCOMPARE(count->background(0).color(), QColor("green"));
    }

    // A silent MCU: the start gives up within its bound, says so, and a
    // second start cannot slip in meanwhile.
    void unacknowledgedStart_data()
    {
        QTest::addColumn<bool>("silentStart");
        QTest::newRow("t") << true;
        QTest::newRow("parameter line") << false;
    }
    void unacknowledgedStart()
    {
        TraceRig r;
        QFETCH(bool, silentStart);
        r.mcu.silentOnStart = silentStart;
        r.mcu.silentOnParams = !silentStart;
        r.choose("main.c", "count", "1000010");
        bool enabledMeanwhile = true;
        QTimer::singleShot(100, [&] {
            enabledMeanwhile = r.mon->traceButton->isEnabled();
            r.mon->trace();
        });
        // The click's wait ends by its own bound: it says so below.
        r.clickTrace();
        QVERIFY(!enabledMeanwhile);
        QCOMPARE(r.mcu.starts, 1);
        QVERIFY(!r.mon->isTracing());
        QVERIFY(r.mon->traceButton->isEnabled());
        QVERIFY(r.output().contains("trace of count not started"));

        // Trace again once the MCU answers: a new start, not a stop.
        r.mcu.silentOnStart = r.mcu.silentOnParams = false;
        r.peer.clearReceived();
        r.clickTrace();
        QCOMPARE(r.peer.received(), QByteArray("t1000010 0 FFFFFFFF 7 20\r"));
        QVERIFY(r.mon->isTracing());
        QCOMPARE(r.mon->addressEdit->text(), QString("1000010"));
    }

    void unacknowledgedStop()
    {
        TraceRig r;
        r.choose("main.c", "count", "1000010");
        r.clickTrace();
        r.mcu.silentOnStop = true;
        r.clickStop();
        QVERIFY(r.output().contains("trace stop not acknowledged"));
        QVERIFY(!r.mon->isTracing());
    }

    void refusedWhileTheWindowWaits_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("Trace") << false;
        QTest::newRow("Stop") << true;
    }
    // Trace or Stop clicked while the window waits on the MCU (a memory read):
    // off for the wait, a click that came anyway says why in one line;
    // nothing goes out among the read's commands and the trace stays as it
    // was. After the read the button works.
    void refusedWhileTheWindowWaits()
    {
        QFETCH(bool, stop);
        TraceRig r;
        r.choose("main.c", "count", "1000010");
        if (stop)
            r.clickTrace();
        QCOMPARE(r.mon->isTracing(), stop);
        QPushButton* button = stop ? r.mon->stopButton : r.mon->traceButton;
        QVERIFY(button->isEnabled());
        r->setMCUState(1);  // the JTAG probe answers reads
        r.peer.clearReceived();
        bool clicked = false;
        bool onDuring = true;
        // The read's command has reached the MCU: the window waits for its answer.
        const QMetaObject::Connection heard = QObject::connect(&r.peer, &McuPeer::bytesReceived, [&] {
            if (clicked || r->busy.waits == 0)
                return;
            clicked = true;
            onDuring = button->isEnabled();
            QTest::mouseClick(button, Qt::LeftButton);
            emit button->clicked(false);
        });
        r->readMemory("1000010", "1");
        QObject::disconnect(heard);
        QVERIFY(clicked);
        QVERIFY(!onDuring);
        QCOMPARE(r.peer.received(), QByteArray("r1000010 1\r"));
        QCOMPARE(r.mon->isTracing(), stop);
        QCOMPARE(r.mcu.starts, stop ? 1 : 0);
        QCOMPARE(r.mcu.stops, 0);
        const QString refusal = QString(stop ? "Stop" : "Trace") + ": waits for the MCU's answer to a command";
        QVERIFY2(r.output().count(refusal) == 1, qPrintable(r.output()));

        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(r.mon->isTracing(), !stop);
    }

    void stopWhileIdleStillSends()
    {
        TraceRig r;
        r.choose("main.c", "count", "1000010");
        r.mon->stop();
        QCOMPARE(r.peer.received(), QByteArray("T"));
        QVERIFY(r.mon->addressEdit->text().isEmpty());
    }
};

QTEST_MAIN(TestTrace)
#include "test_trace.moc"
