// The chip designer's data and view: the chip-information reader with its
// messages, the layout of pins and blocks, hover and clicks on a real
// offscreen scene, find, zoom, and the installed chip files against the
// installed libraries.
#include <QtTest>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QProcess>
#include <QTemporaryDir>

#include "chipfixture.h"
#include "ktblock.h"
#include "ktblockconfdialog.h"
#include "ktchipview.h"
#include "ktdesign.h"
#include "ktpin.h"
#include "prompts.h"
#include "simmcu.h"
#include "projdialog.h"
#include "tarvik.h"
#include "tarvikform.h"
#include "../shellwindow/shellfixture.h"

namespace {

// The root of the installed tree comes from the environment at the time of the call. If the
// variable is not set the result is empty and the paths built from it start at "/technology" or
// "/lib", so the tests on installed files need it.
QString installDirectory()
{
    return qEnvironmentVariable("TARVIK_INSTALL");
}

// Records each box as "title|line N".
QStringList boxes(const PromptRecorder& r)
{
    QStringList out;
    for (const PromptRecord& p : r.records)
        out << p.title + "|" + p.informativeText;
    return out;
}

// Writes n pin lines for each side, for example "PIN PT1 T 1 -". The positions rise by one from 1
// because the reader refuses a position beyond the next free one, and "-" attaches the pin to no
// block.
QString pinsPerSide(int n)
{
    QString text;
    for (const char* side : {"T", "R", "B", "L"})
        for (int i = 1; i <= n; ++i)
            text += QString("PIN P%1%2 %1 %2 -\n").arg(side).arg(i);
    return text;
}

// Hands the move event straight to the viewport, so the real pointer is not needed and the test
// works offscreen. sendEvent() returns after the event has been handled.
void moveTo(QWidget* port, const QPoint& pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, port->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
}

// The result is in viewport pixels and holds for the view's present zoom and scroll position. Work
// it out again after either has changed.
QPoint viewPoint(KTChipView& view, const QPointF& scenePoint)
{
    return view.getGraphicsView()->mapFromScene(scenePoint);
}

} // namespace

// Most tests build a Chip from a short text, with a PromptRecorder made before it to catch message
// boxes. The later ones read the installed chip files or drive the main window, and there the
// boxes are recorded too.
class TestDesigner : public QObject
{
    Q_OBJECT

private slots:
    // A row holds a chip text, the expected boxes as "title|line N" and the blocks left afterwards
    // as "name:functions". The last column shows how much the reader keeps after a bad line.
    void readerMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("blocks");   // name: functions
        // Both prefixes end in "line ", so a row adds just the number of the line, counted from 1.
        const QString f = "chip info format error|line ";
        const QString h = "chip info error: help function not correct|line ";
        QTest::newRow("comments only") << "// a\n\n   // b\n" << QStringList() << QStringList();
        QTest::newRow("block alone") << "BLOCK\nBLOCK A\n" << QStringList{f + "1"} << QStringList{"A:"};
        // The blank after the keyword makes the difference: "BLOCK" alone is a format error, while
        // "BLOCK " is read as a block with an empty name.
        QTest::newRow("block with trailing blank") << "BLOCK \n" << QStringList() << QStringList{":"};
        QTest::newRow("func before block")
            << "FUNC f \"F\" c\nBODY\nx\nENDBODY\nENDFUNC\nBLOCK A\n" << QStringList{f + "1"} << QStringList{"A:"};
        QTest::newRow("lib before block") << "LIB Yes\nBLOCK A\n" << QStringList{f + "1"} << QStringList{"A:"};
        QTest::newRow("lib alone") << "BLOCK A\nLIB\n" << QStringList{f + "2"} << QStringList{"A:"};
        QTest::newRow("func with one quote")
            << "BLOCK A\nFUNC f \"F c\nINPUTFIELD - x X\nENDFUNC\nFUNC g \"G\" c\nENDFUNC\n"
            << QStringList{f + "2"} << QStringList{"A:g"};
        QTest::newRow("func without quotes")
            << "BLOCK A\nFUNC f c\nENDFUNC\n" << QStringList{f + "2"} << QStringList{"A:"};
        // Bad option lines are reported one by one, but the function they belong to is kept.
        QTest::newRow("option with two tokens")
            << "BLOCK A\nFUNC f \"F\" c\nINPUTFIELD -\nRBUTTONGROUP\nENDFUNC\n"
            << QStringList{f + "3", f + "4"} << QStringList{"A:f"};
        QTest::newRow("unclosed quote")
            << "BLOCK A\nFUNC f \"F\" c\nINPUTFIELD - x \"Bad label\nENDFUNC\n" << QStringList{f + "3"}
            << QStringList{"A:f"};
        QTest::newRow("pin fields") << "PIN X T 1\n" << QStringList{f + "1"} << QStringList();
        QTest::newRow("pin position not a number") << "PIN X T one -\n" << QStringList{f + "1"} << QStringList();
        QTest::newRow("pin position zero") << "PIN X T 0 -\nPIN X T -1 -\n" << QStringList{f + "1", f + "2"}
                                           << QStringList();
        QTest::newRow("pin beyond the next") << "PIN X T 1 -\nPIN Y T 3 -\nPIN Y T 2 -\n" << QStringList{f + "2"}
                                             << QStringList();
        QTest::newRow("pin of undefined block")
            << "PIN X T 1 Z\nBLOCK Z\n" << QStringList{"chip info undefined block |line 1"} << QStringList{"Z:"};
        QTest::newRow("include of undefined block")
            << "BLOCK A\nFUNC f \"F\" c INCLUDE Z g\nENDFUNC\n" << QStringList{h + "2"} << QStringList{"A:f"};
        // INCLUDE takes pairs of block and function. "A g A" leaves a block name without its
        // function, which is reported, and f itself stays.
        QTest::newRow("include ends on a block name")
            << "BLOCK A\nFUNC g \"G\" c\nENDFUNC\nBLOCK B\nFUNC f \"F\" c INCLUDE A g A\nENDFUNC\n"
            << QStringList{h + "5"} << QStringList{"A:g", "B:f"};
        QTest::newRow("include of itself")
            << "BLOCK A\nFUNC f \"F\" c INCLUDE A f\nENDFUNC\n" << QStringList{h + "2"} << QStringList{"A:f"};
        // For an include just the block has to be known. A has no function g, since the g at the
        // end belongs to A2, and still there is no message.
        QTest::newRow("include of a later function")
            << "BLOCK A\nFUNC f \"F\" c INCLUDE A g\nENDFUNC\nBLOCK B\nFUNC h \"H\" c INCLUDE A f\nENDFUNC\n"
               "BLOCK A2\nFUNC g \"G\" c\nENDFUNC\n"
            << QStringList() << QStringList{"A:f", "B:h", "A2:g"};
        QTest::newRow("include cycle over two functions")
            << "BLOCK A\nFUNC f \"F\" c INCLUDE A g\nENDFUNC\nFUNC g \"G\" c INCLUDE A f\nENDFUNC\n"
            << QStringList{h + "4"} << QStringList{"A:f,g"};
        QTest::newRow("block name with a path")
            << "BLOCK ../../x\nFUNC f \"F\" c\nENDFUNC\nBLOCK B\n"
            << QStringList{"chip info error: block name not correct|line 1", f + "2"} << QStringList{"B:"};
        QTest::newRow("block name with a dot") << "BLOCK a.b\nBLOCK a_B9\n"
                                               << QStringList{"chip info error: block name not correct|line 1"}
                                               << QStringList{"a_B9:"};
        QTest::newRow("cycle reported in line order")
            << "BLOCK A\nFUNC f \"F\" c INCLUDE A g\nENDFUNC\nFUNC g \"G\" c INCLUDE A f\nENDFUNC\nLIB\n"
            << QStringList{h + "4", f + "6"} << QStringList{"A:f,g"};
        // Each block's function includes the one of the block before: read in
        // time in proportion to the chain; closing it on the first is refused.
        QString chain = "BLOCK B0\nFUNC f \"F\" c\nENDFUNC\n";
        QStringList chainBlocks{"B0:f"};
        for (int k = 1; k < 1000; ++k) {
            chain += QString("BLOCK B%1\nFUNC f \"F\" c INCLUDE B%2 f\nENDFUNC\n").arg(k).arg(k - 1);
            chainBlocks << QString("B%1:f").arg(k);
        }
        QTest::newRow("chain of 1000 help functions") << chain << QStringList() << chainBlocks;
        QString ring = "BLOCK A\n";
        QStringList ringFunctions;
        for (int k = 0; k < 1000; ++k) {
            ring += QString("FUNC f%1 \"F\" c INCLUDE A f%2\nENDFUNC\n").arg(k).arg((k + 1) % 1000);
            ringFunctions << QString("f%1").arg(k);
        }
        QTest::newRow("chain closed on its first") << ring << QStringList{h + "2000"}
                                                   << QStringList{"A:" + ringFunctions.join(',')};
        // An indented ENDFUNC does not end the function. The FUNC g line is therefore taken in as
        // part of f, up to the ENDFUNC at the start of a line, and g does not exist afterwards.
        QTest::newRow("missing endfunc swallows")
            << "BLOCK A\nFUNC f \"F\" c\n  ENDFUNC\nFUNC g \"G\" c\nENDFUNC\nBLOCK B\n" << QStringList()
            << QStringList{"A:f", "B:"};
    }
    void readerMessages()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, blocks);
        // The recorder has to exist before the Chip, because the file is read in the Chip's
        // constructor and the boxes come up there.
        PromptRecorder recorder;
        Chip chip(text);
        QCOMPARE(boxes(recorder), messages);
        QStringList found;
        for (const KTBlock* b : chip.view.getBlocks())
            found << b->getName() + ":" + b->functionNames().join(',');
        QCOMPARE(found, blocks);
        for (const PromptRecord& p : recorder.records)
            QCOMPARE(p.parent, &chip.view);
    }

    void readerShowsTheLine()
    {
        PromptRecorder recorder;
        Chip chip("BLOCK A\nFUNC f \"F\" c INCLUDE Z g\nENDFUNC\n\tPIN\tX T 4 -\n");
        // The message text shows the line in cleaned form: tabs and the indent become single
        // blanks or go. For a function the text starts after the FUNC keyword.
        QCOMPARE(recorder.texts(), QStringList({"f \"F\" c INCLUDE Z g", "PIN X T 4 -"}));
    }

    void unreadableFileKeepsTheChip()
    {
        PromptRecorder recorder;
        Chip chip("BLOCK A\nPIN X T 1 A\n");
        // A file that cannot be opened gives false and one box with its path. The chip read before
        // must stay as it was, so the counts below still find its block and its pin.
        QVERIFY(!chip.view.readChipInfo(chip.dir.filePath("none.chip")));
        QCOMPARE(recorder.titles(), QStringList{"can not open "});
        QCOMPARE(recorder.texts(), QStringList{chip.dir.filePath("none.chip")});
        QCOMPARE(chip.view.getBlocks().size(), 1);
        QCOMPARE(chip.view.getPins().size(), 1);
    }

    void functionsOptionsAndTemplates()
    {
        PromptRecorder recorder;
        // One text covers many rules at once. "in it" loses its blank and becomes "init", the menu
        // text keeps its double blank, and the indented ENDBODY inside the body does not close it.
        Chip chip("BLOCK GPIO\nFUNC setdir \"Set direction\" gpio_dir\nENDFUNC\n"
                  "BLOCK UART0\nLIB Yes\nFUNC in it \"Initialise  UART\" uart_init INCLUDE GPIO setdir\n"
                  "RBUTTONGROUP EXCLUSIVE rate \"Baud  rate\" 0 9600 1 115200 DEFAULT 1\n"
                  "INPUTFIELD - divider Divider DEFAULT 4\n"
                  "RBUTTONGROUP any mode Mode 0 Off 1 On DEFAULT 1 DEPEND rate 1\n"
                  "CBOXGROUP - flags\n"
                  "BODY\nuart_init rate divider\n\tindented\n\nENDFUNC\n  ENDBODY\nENDBODY\n"
                  "COMMENT\n  first line\n//second\nENDCOMMENT\nENDFUNC\n"
                  "PIN TXD0 T 1 UART0\nPIN SCK T 1 GPIO\nPIN - L 1 UART0\nPIN X x 2 -\n");
        QVERIFY(recorder.records.isEmpty());
        KTBlock* uart = chip.view.getBlockByName("UART0");
        QVERIFY(uart && uart->hasLibrary());
        QCOMPARE(uart->functionNames(), QStringList{"init"});
        QCOMPARE(uart->menuTexts(), QStringList{"Initialise  UART"});
        QCOMPARE(uart->getCallName("init"), QString("uart_init"));
        QCOMPARE(uart->getHelpFunctions("init").size(), 1);
        QCOMPARE(uart->getHelpFunctions("init").first().block, chip.view.getBlockByName("GPIO"));
        QCOMPARE(uart->getComments("init"), QStringList({"  first line", "//second"}));
        const QList<BodyCallRecord> body = uart->getBody("init");
        QStringList calls;
        for (const BodyCallRecord& r : body)
            calls << r.function + "(" + r.arguments.join(",") + ")";
        // A body line is split at its blanks, the first part being the function and the rest the
        // arguments. A leading tab or blank leaves the function empty, so "\tindented" gives
        // "(indented)". An empty line stays as an empty call, and ENDFUNC inside the body is an
        // ordinary word.
        QCOMPARE(calls, QStringList({"uart_init(rate,divider)", "(indented)", "()", "ENDFUNC()", "(ENDBODY)"}));

        KTBlockConfDialog* d = uart->getConfDialog("init");
        QCOMPARE(d->windowTitle(), QString("UART0 Configuration"));
        QCOMPARE(d->groupCount(), 4);
        // Blanks in an option label are reduced to one, unlike those in the function's menu text
        // above. The value of a button is its object name, so DEFAULT 1 checks the button named
        // "1".
        QCOMPARE(d->group("rate")->label->text(), QString("Baud rate"));
        QVERIFY(d->group("rate")->buttonGroup->exclusive());
        QCOMPARE(d->group("rate")->buttonGroup->checkedButton()->objectName(), QString("1"));
        QCOMPARE(d->group("divider")->field->text(), QString("4"));
        QVERIFY(!d->group("mode")->buttonGroup->exclusive());
        // CBOXGROUP gives no label here, so the option's name serves as its label.
        QCOMPARE(d->group("flags")->label->text(), QString("flags"));
        // mode depends on rate 1, which is checked.
        QVERIFY(d->isGroupShown(2));

        // Two lines for T 1 make one pin with two functions, and their labels differ: the second
        // is italic. The side letter "x" counts as top, so that line adds the second pin of the
        // top side.
        QCOMPARE(chip.view.getSidePins(0).size(), 2);
        KTPin* first = chip.view.getSidePins(0).first();
        QCOMPARE(first->getFunctionNames(), QStringList({"TXD0", "SCK"}));
        QCOMPARE(first->getBlocks().size(), 2);
        QVERIFY(!first->getLabels().at(0)->font().italic());
        QVERIFY(first->getLabels().at(1)->font().italic());
        // The name "-" makes a pin without functions, painted gray.
        QCOMPARE(chip.view.getSidePins(3).first()->getFunctionNames(), QStringList());
        QCOMPARE(chip.view.getSidePins(3).first()->brush().color(), QColor(Qt::gray));
        QCOMPARE(uart->getPins().size(), 1);   // the "-" label line attaches nothing
        // Indices follow the layout: top, right, bottom, left.
        QCOMPARE(chip.view.getPins().last(), chip.view.getSidePins(3).first());
    }

    // The scene deletes each item once; a block takes its dialogs with it.
    void ownership()
    {
        // QPointers turn null when their object is deleted, so the checks after the inner scope
        // can tell whether the dialog and the scene went with the view.
        QPointer<KTBlockConfDialog> dialog;
        QPointer<QGraphicsScene> scene;
        {
            PromptRecorder recorder;
            Chip chip("BLOCK A\nFUNC f \"F\" c\nINPUTFIELD - x X\nENDFUNC\nPIN X T 1 A\n");
            dialog = chip.view.getBlock(0)->getConfDialog("f");
            scene = chip.view.getScene();
            chip.view.getBlock(0)->selectFunction("f");
            QVERIFY(dialog->isVisible());
            // An empty view has 6 items, as newView() checks. The block brings 3, itself and two
            // labels, and the pin brings 2, itself and its one label.
            QCOMPARE(scene->items().size(), 6 + 3 + 2);   // the block, the pin and their labels
        }
        QVERIFY(dialog.isNull());
        QVERIFY(scene.isNull());
        KTPin loose;
        loose.addFunction("A");   // a pin outside any scene frees its own label
    }

    void pinGeometry_data()
    {
        QTest::addColumn<int>("n");
        for (int n : {1, 2, 8, 9, 10, 16})
            QTest::newRow(QByteArray::number(n)) << n;
    }
    void pinGeometry()
    {
        QFETCH(int, n);
        PromptRecorder recorder;
        Chip chip(pinsPerSide(n));
        QVERIFY(recorder.records.isEmpty());
        QCOMPARE(chip.view.getPins().size(), 4 * n);
        // A side is 510 units long with gaps of 5 between the pins and at both ends, and the
        // division drops the fraction. n = 2 gives 495 / 2 = 247 and n = 10 gives 455 / 10 = 45.
        const int width = (510 - 5 * (n + 1)) / n;
        const int angles[4] = {-90, 0, 90, 180};
        for (int side = 0; side < 4; ++side) {
            const QVector<KTPin*> pins = chip.view.getSidePins(side);
            for (int i = 0; i < n; ++i) {
                KTPin* p = pins.at(i);
                QCOMPARE(p->rect(), QRectF(-15, -width / 2.0, 30, width));
                QCOMPARE(p->getRotation(), angles[side]);
                // Along the side: centred, equal gaps of width + 5, symmetric.
                const double along = side % 2 == 0 ? p->getPosX() : p->getPosY();
                const double across = side % 2 == 0 ? p->getPosY() : p->getPosX();
                // Positions are measured from the middle of the side. With n = 2 the last pin is
                // at 0.5 x 252 = 126, and with n = 10 the first is at -4.5 x 50 = -225.
                QCOMPARE(along, (i - (n - 1) / 2.0) * (width + 5));
                // 270 is half the outline, 255, plus half of the pin's depth of 30. The pin thus
                // sits outside the outline with its inner edge on it.
                QCOMPARE(across, side == 0 || side == 3 ? -270.0 : 270.0);
            }
        }
        // The figures of the format's own examples.
        if (n == 1)
            QCOMPARE(chip.view.getSidePins(0).first()->getPosX(), 0.0);
        if (n == 2)
            QCOMPARE(chip.view.getSidePins(0).last()->getPosX(), 126.0);
        if (n == 10) {
            QCOMPARE(chip.view.getSidePins(0).first()->getPosX(), -225.0);
            QCOMPARE(chip.view.getSidePins(0).first()->getPosY(), -270.0);
        }
        // No two pins of a side overlap, and each stays within the side.
        const QVector<KTPin*> top = chip.view.getSidePins(0);
        for (int i = 0; i + 1 < n; ++i)
            QVERIFY(top.at(i)->sceneBoundingRect().right() < top.at(i + 1)->sceneBoundingRect().left());
        QVERIFY(top.first()->sceneBoundingRect().left() >= -255);
        QVERIFY(top.last()->sceneBoundingRect().right() <= 255);
    }

    void pinLabels()
    {
        PromptRecorder recorder;
        Chip chip("PIN A R 1 -\nPIN B R 1 -\nPIN C L 1 -\nPIN D T 1 -\nPIN E B 1 -\nPIN - T 2 -\n");
        KTPin* right = chip.view.getSidePins(1).first();
        const QList<QGraphicsSimpleTextItem*> labels = right->getLabels();
        const double h = labels.first()->boundingRect().height();
        // A right-hand label starts 6 units past the pin's outer edge at 270 + 15. The next label
        // starts 6 after the end of the one before, and half the height centres the text on the
        // pin.
        QCOMPARE(labels.at(0)->pos(), QPointF(270 + 15 + 6, -0.5 * h));
        QCOMPARE(labels.at(1)->pos(), QPointF(291 + labels.at(0)->boundingRect().width() + 6, -0.5 * h));
        KTPin* left = chip.view.getSidePins(3).first();
        const QGraphicsSimpleTextItem* c = left->getLabels().first();
        // On the left the labels grow outward, so the text's width is taken off as well and its
        // end lies 6 units from the pin.
        QCOMPARE(c->pos(), QPointF(-285 - 6 - c->boundingRect().width(), -0.5 * h));
        QCOMPARE(chip.view.getSidePins(0).first()->getLabels().first()->rotation(), -90.0);
        QCOMPARE(chip.view.getSidePins(2).first()->getLabels().first()->rotation(), 90.0);
        QCOMPARE(c->rotation(), 0.0);
        QCOMPARE(chip.view.getSidePins(0).last()->brush().color(), QColor(Qt::gray));

        chip.view.zoomIn();
        // Zooming doubles the pin's centre and depth, but neither the gap of 6 nor the text: 2 x
        // 270 + 2 x 15 + 6.
        QCOMPARE(labels.at(0)->pos(), QPointF(540 + 30 + 6, -0.5 * h));
        QCOMPARE(labels.at(0)->scale(), 1.0);
    }

    void blockGeometry_data()
    {
        // The blocks are shared out over 8 cells around the processor. Counts up to 17 reach one,
        // two and three blocks per cell.
        QTest::addColumn<int>("count");
        for (int b = 1; b <= 17; ++b)
            QTest::newRow(QByteArray::number(b)) << b;
    }
    void blockGeometry()
    {
        QFETCH(int, count);
        QString text;
        for (int i = 0; i < count; ++i)
            text += QString("BLOCK B%1\n").arg(i);
        PromptRecorder recorder;
        Chip chip(text);
        const QVector<KTBlock*> blocks = chip.view.getBlocks();
        QCOMPARE(blocks.size(), count);
        // Rounds up: 8 blocks need one per cell, 9 need two and 17 need three. The pitch is then
        // 170, 85 or about 56.7, and a block is 20 thinner than its pitch.
        const int perCell = (count + 7) / 8;
        const double pitch = 170.0 / perCell;
        const QRectF centre = chip.view.getProcessorBlock()->sceneBoundingRect();
        for (int i = 0; i < count; ++i) {
            const QRectF r = blocks.at(i)->sceneBoundingRect();
            // 150 long, pitch - 20 thick, inside the outline, clear of the processor.
            QCOMPARE(qMax(r.width(), r.height()), 151.0);   // the pen adds half a unit each side
            QCOMPARE(qMin(r.width(), r.height()), pitch - 20 + 1);
            QVERIFY(QRectF(-255, -255, 510, 510).contains(r));
            QVERIFY(!r.intersects(centre));
            // Both rectangles include half a pen width on each side. One of them is shrunk by that
            // half so that the border line does not count as an overlap.
            for (int j = 0; j < i; ++j)
                QVERIFY(!r.adjusted(0.5, 0.5, -0.5, -0.5).intersects(blocks.at(j)->sceneBoundingRect()));
            // The name label is centred on the block.
            const QRectF name = blocks.at(i)->nameLabel()->sceneBoundingRect();
            QCOMPARE(name.center(), QPointF(blocks.at(i)->getPosX(), blocks.at(i)->getPosY()));
        }
        if (count == 8) {
            // The cells start at the top left and run clockwise, as y grows downward in the scene.
            const QPointF expected[8] = {{-170, -170}, {0, -170}, {170, -170}, {170, 0},
                                         {170, 170},   {0, 170},  {-170, 170}, {-170, 0}};
            for (int i = 0; i < 8; ++i)
                QCOMPARE(blocks.at(i)->pos(), expected[i]);
        }
        if (count == 9) {
            // With two blocks per cell the pitch is 85, so they lie 42.5 to either side of the
            // cell's centre at -170. Along the bottom the order runs from right to left, so block
            // 8, the first of its cell, lies at 170 + 42.5.
            QCOMPARE(blocks.at(0)->pos(), QPointF(-212.5, -170));
            QCOMPARE(blocks.at(1)->pos(), QPointF(-127.5, -170));
            QCOMPARE(blocks.at(8)->pos(), QPointF(212.5, 170));
            QCOMPARE(blocks.at(0)->rect(), QRectF(-32.5, -75, 65, 150));
        }
        if (count == 1)
            QCOMPARE(blocks.at(0)->pos(), QPointF(-170, -170));
    }

    void newView()
    {
        KTChipView view;
        QCOMPARE(view.getScene()->items().size(), 6);   // outline, processor, two labels each
        QVERIFY(view.getBlocks().isEmpty());
        QCOMPARE(view.getZoomFactor(), 1.0);
        QCOMPARE(view.processorMode(), STANDALONE);
        QCOMPARE(view.getProcessorBlock()->menuTexts(), QStringList({"Master", "Slave", "Standalone"}));
        // The outline reaches from -255 to 255, and the empty view adds a margin of 300 around it.
        QCOMPARE(view.getGraphicsView()->sceneRect(), QRectF(-555, -555, 1110, 1110));
        QCOMPARE(view.windowTitle(), QString("Microcontroller"));
        QVERIFY(!view.getBlock(-1) && !view.getBlock(0));
    }

    void findByName()
    {
        PromptRecorder recorder;
        Chip chip("BLOCK A\nBLOCK B\nBLOCK A\nPIN X T 1 PROCESSOR\n");
        QCOMPARE(chip.view.getBlocks().size(), 3);
        // Both blocks named A stay in the list, and the name leads to the later one, index 2.
        QCOMPARE(chip.view.getBlockByName("A"), chip.view.getBlock(2));
        QCOMPARE(chip.view.getBlockByName("B"), chip.view.getBlock(1));
        QVERIFY(!chip.view.getBlockByName("a"));
        // C is asked for twice because a failed search must not leave something behind that
        // changes the next answer.
        QVERIFY(!chip.view.getBlockByName("C"));
        QVERIFY(!chip.view.getBlockByName("C"));
        QVERIFY(!chip.view.getBlock(3));
        QCOMPARE(recorder.titles(), QStringList{"chip info undefined block "});   // the processor has no name entry
    }

    void zoom()
    {
        PromptRecorder recorder;
        Chip chip("BLOCK A\nPIN X R 1 A\n");
        KTBlock* a = chip.view.getBlock(0);
        KTPin* pin = chip.view.getPins().first();
        const QPointF blockPos = a->pos(), pinPos = pin->pos();
        chip.view.zoomIn();
        QCOMPARE(chip.view.getZoomFactor(), 2.0);
        QCOMPARE(a->pos(), 2 * blockPos);
        QCOMPARE(a->scale(), 2.0);
        // The block itself is scaled, but its name label stays at 1, so the text does not grow
        // with the zoom.
        QCOMPARE(a->nameLabel()->scale(), 1.0);
        QCOMPARE(pin->pos(), 2 * pinPos);
        // The scene rectangle follows the items after a zoom. adjusted() moves the left and top
        // edges out by 150 and the right and bottom edges by 300.
        QRectF expected = chip.view.getScene()->itemsBoundingRect().adjusted(-150, -150, 300, 300);
        QCOMPARE(chip.view.getGraphicsView()->sceneRect(), expected);
        chip.view.zoomOut();
        QCOMPARE(chip.view.getZoomFactor(), 1.0);
        QCOMPARE(a->pos(), blockPos);
        QCOMPARE(pin->pos(), pinPos);
        QCOMPARE(a->scale(), 1.0);

        // Limits: the factor stays between 1/64 and 64, and comes back.
        for (int i = 0; i < 20; ++i)
            chip.view.zoomOut();
        // Six halvings reach 1/64, and the remaining steps must change nothing. The 40 steps back
        // up need just 12 to reach 64.
        QCOMPARE(chip.view.getZoomFactor(), 1.0 / 64);
        for (int i = 0; i < 40; ++i)
            chip.view.zoomIn();
        QCOMPARE(chip.view.getZoomFactor(), 64.0);
        // Factors are powers of two, which a double holds exactly, so the block comes back to the
        // very same position and can be compared with no tolerance.
        for (int i = 0; i < 6; ++i)
            chip.view.zoomOut();
        QCOMPARE(chip.view.getZoomFactor(), 1.0);
        QCOMPARE(a->pos(), blockPos);
    }

    // The mouse on a shown view: hover lights the block and its pins, a left
    // click toggles its use, a right click offers its functions.
    void hoverAndClick()
    {
        PromptRecorder recorder;
        Chip chip("BLOCK GPIO\nFUNC setdir \"Set direction\" gpio_dir\nENDFUNC\n"
                  "BLOCK UART0\nFUNC init \"Initialise\" uart_init INCLUDE GPIO setdir\nENDFUNC\n"
                  "FUNC other \"Other\" uart_other\nENDFUNC\n"
                  "PIN TXD0 T 1 UART0\nPIN RXD0 T 2 UART0\nPIN GP0 R 1 GPIO\n");
        chip.view.resize(1200, 1200);
        chip.view.show();
        // Hover and clicks need a view that is really shown, and mapping scene points needs its
        // final size, so the test waits here before it works out positions.
        QVERIFY(QTest::qWaitForWindowExposed(&chip.view));
        QGraphicsView* gv = chip.view.getGraphicsView();
        QWidget* port = gv->viewport();
        KTBlock* uart = chip.view.getBlockByName("UART0");
        KTBlock* gpio = chip.view.getBlockByName("GPIO");
        // Aims 40 units below the block's centre, where the name label sits, to hit the body of
        // the block itself.
        moveTo(port, viewPoint(chip.view, uart->scenePos() + QPointF(0, 40)));
        QTRY_COMPARE(uart->pen().color(), QColor(Qt::yellow));
        QCOMPARE(uart->pen().style(), Qt::DashLine);
        QCOMPARE(uart->pen().width(), 2);
        // Both top pins belong to UART0 and light up with it. The right-hand pin is GPIO's and has
        // to stay black.
        for (KTPin* p : chip.view.getSidePins(0))
            QCOMPARE(p->pen().color(), QColor(Qt::yellow));
        QCOMPARE(chip.view.getSidePins(1).first()->pen().color(), QColor(Qt::black));
        // The scene's origin lies on the processor block, so the pointer leaves UART0 and its pins
        // lose the highlight.
        moveTo(port, viewPoint(chip.view, QPointF(0, 0)));
        QTRY_COMPARE(uart->pen().color(), QColor(Qt::black));
        QCOMPARE(chip.view.getSidePins(0).first()->pen().width(), 1);

        const QPoint click = viewPoint(chip.view, uart->scenePos() + QPointF(0, 40));
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, click);
        QVERIFY(uart->isUsed());
        QCOMPARE(uart->brush().color(), QColor(Qt::red));
        QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, click);
        QVERIFY(!uart->isUsed());
        QCOMPARE(uart->brush().color(), QColor(Qt::white));

        // The right button: the menu lists the functions; the first is chosen.
        QStringList offered;
        // The runner stands in for showing the menu, which would wait for a user. It is shared by
        // all blocks and this one refers to a local list, so it is taken out again right after the
        // click. value(0) gives null for an empty menu instead of failing.
        KTBlock::setMenuRunner([&](QMenu* menu, const QPoint&) {
            for (QAction* a : menu->actions())
                offered << a->text();
            return menu->actions().value(0);
        });
        QTest::mouseClick(port, Qt::RightButton, Qt::NoModifier, click);
        KTBlock::setMenuRunner(nullptr);
        QCOMPARE(offered, QStringList({"Initialise", "Other"}));
        QVERIFY(uart->isUsed());
        QCOMPARE(uart->getSelectedFunction(), QString("init"));
        QCOMPARE(uart->getFunctionText(), QString("Initialise"));
        QCOMPARE(uart->functionLabel()->defaultTextColor(), QColor(Qt::blue));
        // UART0's init includes setdir of GPIO. Choosing init therefore marks GPIO as required and
        // selects that function there, without a click on GPIO.
        QVERIFY(gpio->isRequired());
        QCOMPARE(gpio->getSelectedFunction(), QString("setdir"));
        QVERIFY(!uart->getConfDialog("init")->isVisible());   // no options, no dialog

        // Choosing the other function releases the help block.
        uart->selectFunction("other");
        uart->setUsed(true);
        QVERIFY(!gpio->isRequired());
        QCOMPARE(gpio->getSelectedFunction(), QString());
        QCOMPARE(gpio->getFunctionText(), QString());
        QVERIFY(recorder.records.isEmpty());
    }

    void processorModes()
    {
        KTChipView view;
        KTBlock* cpu = view.getProcessorBlock();
        // Picks the second entry, "Slave". The menu shows "Master", "Slave" and "Standalone",
        // while selectFunction() below takes the function's name in capitals.
        KTBlock::setMenuRunner([](QMenu* menu, const QPoint&) { return menu->actions().value(1); });
        cpu->showFunctionMenu(QPoint());
        KTBlock::setMenuRunner(nullptr);
        QCOMPARE(view.processorMode(), SLAVE);
        cpu->selectFunction("MASTER");
        QCOMPARE(view.processorMode(), MASTER);
        // A processor block that is not used means standalone, whatever mode was chosen before.
        cpu->setUsed(false);
        QCOMPARE(view.processorMode(), STANDALONE);
        PromptRecorder recorder;
        // Names are case-sensitive. An unknown one brings up a box and leaves the mode unchanged.
        cpu->selectFunction("slave");
        QCOMPARE(recorder.titles(), QStringList{"Function not found"});
        QCOMPARE(view.processorMode(), STANDALONE);
    }

    void modelDefaults()
    {
        KTBlock b;
        QVERIFY(!b.isUsed() && !b.isRequired() && !b.needsConfig());
        QCOMPARE(b.getIndex(), -1);
        QVERIFY(b.getBody("x").isEmpty() && b.getHelpFunctions("x").isEmpty() && b.getComments("x").isEmpty());
        QCOMPARE(b.getCallName("x"), QString());
        b.setName("T");
        b.addFunction("f", "One", "a");
        // Adding the same name again keeps both menu texts, but the call name is that of the last
        // one.
        b.addFunction("f", "Two", "b");
        QCOMPARE(b.menuTexts(), QStringList({"One", "Two"}));
        QCOMPARE(b.getCallName("f"), QString("b"));
        b.addBodyCall("f", BodyCallRecord{"call", {"x"}, {}});
        b.selectFunction("f");
        // A body call and a selected function are not enough for a configuration. After the block
        // is marked as required and the function selected again, needsConfig() is true.
        QVERIFY(!b.needsConfig());
        b.setRequired(true);
        b.selectFunction("f");
        QVERIFY(b.needsConfig());
        KTPin pin;
        QVERIFY(pin.getFunctionNames().isEmpty());

        // A function text wider than its block wraps at the block's width.
        KTBlock narrow, wide;
        narrow.setRect(-20, -20, 40, 40);
        wide.setRect(-300, -20, 600, 40);
        for (KTBlock* b : {&narrow, &wide}) {
            b->addFunction("f", "A rather long function text", QString());
            b->selectFunction("f");
        }
        // The narrow block is 40 wide, so its text is set to wrap there. A text width of -1 means
        // that a text item has no fixed width and does not wrap.
        QCOMPARE(narrow.functionLabel()->textWidth(), 40.0);
        QCOMPARE(wide.functionLabel()->textWidth(), -1.0);
    }

    // Every installed chip file reads without a message, with its blocks and pins.
    void installedChipFiles_data()
    {
        QTest::addColumn<QString>("tech");
        for (const char* t : {"T4", "T5", "Y5", "Y6", "Y7"})
            QTest::newRow(t) << QString(t);
    }
    void installedChipFiles()
    {
        QFETCH(QString, tech);
        PromptRecorder recorder;
        KTChipView view;
        QVERIFY(view.readChipInfo(installDirectory() + "/technology/" + tech + ".chip"));
        // On failure this prints the titles, the line numbers and the refused lines, so the faulty
        // place in the chip file can be found from the test output.
        QVERIFY2(recorder.records.isEmpty(), qPrintable(boxes(recorder).join(", ") + " " + recorder.texts().join(", ")));
        QStringList names;
        for (const KTBlock* b : view.getBlocks()) {
            names << b->getName();
            QVERIFY2(!b->getPins().isEmpty(), qPrintable(b->getName()));
            QVERIFY(!b->functionNames().isEmpty());
            QVERIFY(b->scene() == view.getScene());
        }
        // The blocks must come in exactly this order. It is also the order in which they are laid
        // out around the processor.
        QCOMPARE(names, QStringList({"SYSTEM", "UART0", "UART1", "TIMER0", "ADC", "GPIO", "INTERRUPT", "DEBUG"}));
        for (const KTPin* p : view.getPins())
            QVERIFY(p->scene() == view.getScene());
        for (int side = 0; side < 4; ++side)
            QVERIFY(!view.getSidePins(side).isEmpty());
    }

    // Every BODY call of every installed chip file is a function that the
    // installed libraries export (mipsel nm), and the block headers declare it
    // with that many parameters (the cross compiler, warnings as errors).
    void installedCallsExist_data() { installedChipFiles_data(); }
    void installedCallsExist()
    {
        QFETCH(QString, tech);
        PromptRecorder recorder;
        KTChipView view;
        QVERIFY(view.readChipInfo(installDirectory() + "/technology/" + tech + ".chip"));
        const QString libDir = installDirectory() + "/lib/" + tech;
        // CORE is searched for each technology. A block's own library is added if its chip file
        // says that it has one, and the block's header is included in either case.
        QStringList libraries{"CORE"};
        QString probe = "#include \"str.h\"\n#include \"mcu.h\"\n";
        QString calls;
        QSet<QString> needed;
        for (const KTBlock* b : view.getBlocks()) {
            if (b->hasLibrary())
                libraries << b->getName();
            probe += "#include \"" + b->getName() + ".h\"\n";
            for (const QString& f : b->functionNames()) {
                for (const BodyCallRecord& r : b->getBody(f)) {
                    needed.insert(r.function);
                    // Zeros stand in for the arguments because 0 converts to numbers and pointers
                    // alike. Just the number of arguments is put to the test: a call with two
                    // arguments becomes "name(0, 0);".
                    QStringList zeros;
                    for (int i = 0; i < r.arguments.size(); ++i)
                        zeros << "0";
                    calls += "\t" + r.function + "(" + zeros.join(", ") + ");\n";
                }
            }
        }
        // Chip files without calls would let the loops below pass without checking a thing.
        QVERIFY(!needed.isEmpty());
        QSet<QString> exported;
        for (const QString& lib : libraries) {
            QProcess nm;
            nm.start("mipsel-linux-gnu-nm", {"--defined-only", "-g", libDir + "/lib" + lib + ".a"});
            QVERIFY(nm.waitForFinished(30000));
            QCOMPARE(nm.exitCode(), 0);
            for (const QString& line : QString(nm.readAllStandardOutput()).split('\n')) {
                // A symbol line of nm has three fields: address, type and name. "T" marks a global
                // function in the text section, and the archive's member headings and blank lines
                // do not have this form.
                const QStringList w = line.split(' ');
                if (w.size() == 3 && w.at(1) == "T")
                    exported.insert(w.at(2));
            }
        }
        for (const QString& f : needed)
            QVERIFY2(exported.contains(f), qPrintable(f + " is not in the libraries of " + tech));

        QTemporaryDir dir;
        QFile src(dir.filePath("probe.c"));
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write((probe + "void probe(void)\n{\n" + calls + "}\n").toUtf8());
        src.close();
        QProcess cc;
        // The probe is compiled but not linked, as the symbols were checked above. -Werror turns a
        // call without a declaration into a failure, and a wrong number of arguments is an error
        // in itself.
        cc.start(installDirectory() + "/compiler/bin/mips-elf-gcc",
                 {"-c", "-Wall", "-Werror", "-Werror=implicit-function-declaration", "-I",
                  installDirectory() + "/include/" + tech, "-I", installDirectory() + "/include/std", "-I",
                  installDirectory() + "/include/core", src.fileName(), "-o", dir.filePath("probe.o")});
        QVERIFY(cc.waitForFinished(60000));
        QVERIFY2(cc.exitCode() == 0, cc.readAllStandardError().constData());
    }

    // Reading a technology file creates its designer, which the Design menu shows.
    void technologyCreatesTheDesigner()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        QVERIFY(!w.ui->actionCreator->isEnabled());
        // Each technology read here replaces the designer of the one before. Nothing was marked as
        // used, so no question comes up and the recorder stays empty.
        for (const char* tech : {"T4", "T5", "D6", "Y5", "Y6", "Y7"}) {
            w.readTechFile(installDirectory() + "/technology/" + tech + ".tech");
            KTDesign* design = w.designWindow;
            QVERIFY(design);
            QVERIFY(design->isHidden());
            QCOMPARE(design->getMainWindow(), &w);
            QCOMPARE(design->chipView()->getBlocks().size(), 8);
            QVERIFY(w.ui->actionCreator->isEnabled());
            QVERIFY(w.ui->actionGenerate_Code->isEnabled());
            w.ui->actionCreator->trigger();
            QVERIFY(design->isVisible());
            // This action works as a switch: the designer is visible at this point and has to be
            // hidden afterwards.
            w.ui->actionDesignWindow->trigger();
            QVERIFY(design->isHidden());
        }
        QVERIFY(recorder.records.isEmpty());

        // A technology without a chip file keeps the designer it had.
        QTemporaryDir dir;
        // The chip file is looked for beside the technology file under the same base name. Z1.tech
        // is a good copy of T4.tech, but there is no Z1.chip next to it.
        QFile::copy(installDirectory() + "/technology/T4.tech", dir.filePath("Z1.tech"));
        KTDesign* before = w.designWindow;
        w.readTechFile(dir.filePath("Z1.tech"));
        QCOMPARE(recorder.titles(), QStringList{"can not open "});
        QCOMPARE(recorder.texts(), QStringList{dir.filePath("Z1.chip")});
        QCOMPARE(w.designWindow, before);
    }

    void designerWindow()
    {
        KTDesign design;
        QVERIFY(design.isHidden());
        QCOMPARE(design.windowTitle(), QString("Design"));
        QCOMPARE(design.size(), QSize(800, 600));
        QStringList texts;
        for (QAction* a : design.form()->toolBar->actions())
            texts << a->text();
        QCOMPARE(texts, QStringList({"Zoom In", "Zoom Out", "Generate Code"}));
        for (QAction* a : design.form()->toolBar->actions())
            QVERIFY2(!a->icon().pixmap(16, 16).isNull(), qPrintable(a->text()));
        // A designer made on its own has no main window, and its zoom actions must work all the
        // same.
        QVERIFY(!design.getMainWindow());
        QCOMPARE(design.chipView()->getDesign(), &design);
        design.form()->actionZoom_In->trigger();
        design.form()->actionZoom_In->trigger();
        QCOMPARE(design.chipView()->getZoomFactor(), 4.0);
        design.form()->actionZoom_Out->trigger();
        design.form()->actionZoom_Out->trigger();
        QCOMPARE(design.chipView()->getZoomFactor(), 1.0);
    }

    // At its own size the designer's first view shows the whole chip: every
    // block and pin inside the visible part of the view.
    void firstViewShowsTheWholeChip_data() { installedChipFiles_data(); }
    void firstViewShowsTheWholeChip()
    {
        QFETCH(QString, tech);
        PromptRecorder recorder;
        KTDesign design;
        QVERIFY(design.loadChipInfo(installDirectory() + "/technology/" + tech + ".chip"));
        design.show();
        QVERIFY(QTest::qWaitForWindowExposed(&design));
        QCOMPARE(design.size(), QSize(800, 600));
        QGraphicsView* view = design.chipView()->getGraphicsView();
        const QRect visible = view->viewport()->rect();
        for (QGraphicsItem* item : view->scene()->items()) {
            // mapFromScene() turns the item's rectangle into a polygon in viewport pixels, and its
            // bounding rectangle can then be compared with the visible area.
            const QRect on = view->mapFromScene(item->sceneBoundingRect()).boundingRect();
            QVERIFY2(visible.contains(on), qPrintable(QString("%1,%2 %3x%4 outside").arg(on.x()).arg(on.y())
                                                          .arg(on.width()).arg(on.height())));
        }
        // Zooming is the user's from then on.
        design.form()->actionZoom_In->trigger();
        // Fitting the chip into the window does not count as a zoom step. The factor was still 1,
        // so the first Zoom In makes it 2.
        QCOMPARE(design.chipView()->getZoomFactor(), 2.0);
    }

    // Every option label of every installed dialog shows its whole text.
    void dialogLabelsAreNotClipped_data() { installedChipFiles_data(); }
    void dialogLabelsAreNotClipped()
    {
        QFETCH(QString, tech);
        PromptRecorder recorder;
        KTChipView view;
        QVERIFY(view.readChipInfo(installDirectory() + "/technology/" + tech + ".chip"));
        for (const KTBlock* b : view.getBlocks())
            for (const QString& f : b->functionNames())
                if (KTBlockConfDialog* d = b->getConfDialog(f))
                    for (const KTOptionGroup* g : d->getGroups())
                        QVERIFY2(g->label->width() >= g->label->sizeHint().width(), qPrintable(g->label->text()));
    }

    // SYSTEM offers exactly the bus dividers the runtime's bus_div_set takes.
    void systemOffersTheRuntimeDividers_data() { installedChipFiles_data(); }
    void systemOffersTheRuntimeDividers()
    {
        QFETCH(QString, tech);
        PromptRecorder recorder;
        KTChipView view;
        QVERIFY(view.readChipInfo(installDirectory() + "/technology/" + tech + ".chip"));
        const KTOptionGroup* div = view.getBlockByName("SYSTEM")->getConfDialog("CLOCK")->group("div");
        QVERIFY(div && div->buttonGroup);
        QStringList offered;
        // The object names hold the values that go into the generated call, so they are compared
        // rather than the button texts. The order counts as well.
        for (const QAbstractButton* b : div->buttonGroup->buttons())
            offered << b->objectName();
        QCOMPARE(offered, QStringList({"2", "4", "8", "16"}));
    }

    // Every divider and system clock that SYSTEM's dialog takes lands in the
    // simulated MCU's registers through the runtime's bus_div_set and
    // sys_clock_set; what it refuses, they refuse.
    void systemChoicesLandInTheRegisters()
    {
        PromptRecorder recorder;
        KTChipView view;
        QVERIFY(view.readChipInfo(installDirectory() + "/technology/T4.chip"));
        QList<uint32_t> dividers;
        for (const QAbstractButton* b : view.getBlockByName("SYSTEM")->getConfDialog("CLOCK")->group("div")->buttonGroup->buttons())
            dividers << b->objectName().toUInt();

        SimMcu mcu;
        QString error;
        QVERIFY2(mcu.loadElf(KT_RT2TEST, &error), qPrintable(error));
        const uint32_t clockReg = 0x1F800701u, busDivReg = 0x1F800702u;
        // Puts the value into the test program's "arg", runs the routine on the simulated CPU and
        // reads "result". If the run does not end with a return, 0xDEAD comes back, which equals
        // neither success, 0, nor refusal, 0xFFFFFFFF.
        auto call = [&](const char* routine, uint32_t value) {
            mcu.loadWords(mcu.symbol("arg"), {value});
            mcu.call(mcu.symbol(routine), SimMcu::RomStackTop);
            return mcu.run() == SimMcu::Returned ? mcu.word(mcu.symbol("result")) : 0xDEADu;
        };
        for (uint32_t d = 0; d <= 32; ++d) {
            // The register is cleared first so that a refused divider can be told by its field
            // still being 0.
            mcu.setReg(busDivReg, 0);
            const bool offered = dividers.contains(d);
            QCOMPARE(call("t_bus_div_set", d), offered ? 0u : 0xFFFFFFFFu);
            // The field (bits 12-13) counts down from 16: 0 is /16, 3 is /2.
            const uint32_t field = (mcu.reg(busDivReg) >> 12) & 3u;
            // 16 shifted right by the field gives the divider: field 2 stands for 16 >> 2 = 4.
            // After a refusal the field is 0, hence the expected 16.
            QCOMPARE(16u >> field, offered ? d : 16u);
        }
        for (uint32_t xtal : {8u, 12u, 6u}) {
            mcu.loadWords(mcu.symbol("xtal_mhz"), {xtal});
            const QVector<int> clocks = KTBlockConfDialog::systemClocks(int(xtal));
            // 400 lies above the highest clock that the formula below can give, 12 x 2 x 16 = 384,
            // so the values past the top of the range are tried too.
            for (uint32_t f = 1; f <= 400; ++f) {
                // Code 5 means 5 XOR 5 = 0, so the clock starts at twice the crystal. A refused
                // value must leave it there, which is the xtal * 2 in the last comparison.
                mcu.setReg(clockReg, 0x5u << 8);
                const bool offered = clocks.contains(int(f));
                QCOMPARE(call("t_clock_set", f), offered ? 0u : 0xFFFFFFFFu);
                // The clock: (crystal, halved by bit 12) x 2 x (code + 1),
                // the code in bits 8-11 as code XOR 5.
                const uint32_t reg = mcu.reg(clockReg);
                // Works the clock out from the register alone. With an 8 MHz crystal, code 0 and
                // bit 12 clear, this is 8 x 2 x (5 + 1) = 96, and with bit 12 set it is 48.
                const uint32_t made = ((reg & 0x1000u) ? xtal / 2 : xtal) * 2 * ((((reg >> 8) & 0xFu) ^ 5u) + 1);
                QCOMPARE(made, offered ? f : xtal * 2);
            }
        }
        QVERIFY(recorder.records.isEmpty());
    }

    // Reading the project's technology again (Save, Build) keeps the designer
    // and its design; another technology asks before it drops the design and
    // the replaced designer is deleted.
    void designerKeptAcrossReads()
    {
        PromptRecorder recorder;
        QTemporaryDir root;
        Window win;
        Tarvik& w = win.w;
        w.projectDialog->dirEdit->setText(root.path());
        w.projectDialog->nameEdit->setText("demo");
        w.projectDialog->techButtons.at(0)->setChecked(true);
        // Accepting the project dialog reads the technology of the first button, so a designer
        // exists from here on.
        w.projectDialog->okButton->click();
        QPointer<KTDesign> first = w.designWindow;
        QVERIFY(first);
        // One used block is enough for the designer to hold a design that must not be dropped
        // without asking.
        first->chipView()->getBlockByName("GPIO")->setUsed(true);
        const QString t4 = installDirectory() + "/technology/T4.tech";
        const QString t5 = installDirectory() + "/technology/T5.tech";
        w.readTechFile(t4);
        w.ui->actionSave_Project->trigger();
        // deleteLater() takes effect when control returns to an event loop, which does not happen
        // inside this test. The pending deletions are therefore carried out by hand before
        // checking who is still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w.designWindow, first.data());
        QVERIFY(first->chipView()->getBlockByName("GPIO")->isUsed());
        QVERIFY(recorder.records.isEmpty());

        // Another technology: the user keeps the design, asked once ...
        recorder.answers << int(QMessageBox::No);
        // T5 is read twice but the question comes once: after a "No" the same technology does not
        // ask again.
        w.readTechFile(t5);
        w.readTechFile(t5);
        QCOMPARE(recorder.titles(), QStringList{"Chip Design"});
        QCOMPARE(w.designWindow, first.data());
        // ... back to its technology and over again, the user lets it go:
        // the old designer is deleted.
        w.readTechFile(t4);
        QCOMPARE(w.designWindow, first.data());
        recorder.answers << int(QMessageBox::Yes);
        w.readTechFile(t5);
        QCOMPARE(recorder.titles(), (QStringList{"Chip Design", "Chip Design"}));
        QVERIFY(w.designWindow && w.designWindow != first.data());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QVERIFY(w.designWindow->chipFileName().endsWith("T5.chip"));

        // Without a design nothing is asked; every replaced designer goes.
        recorder.clear();
        for (int i = 0; i < 6; ++i) {
            QPointer<KTDesign> before = w.designWindow;
            // The current designer is for T5, so starting with T4 makes each of the six reads a
            // real change.
            w.readTechFile(i % 2 ? t5 : t4);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(before.isNull());
        }
        QVERIFY(recorder.records.isEmpty());
    }

    // Exit with designers open closes them and the main window: no window
    // of the program stays, so the program ends.
    void exitClosesEveryDesigner()
    {
        PromptRecorder recorder;
        Window win;
        Tarvik& w = win.w;
        w.show();
        w.readTechFile(installDirectory() + "/technology/T4.tech");
        QPointer<KTDesign> first = w.designWindow;
        // The first designer is opened before its replacement, so the exit has to deal with a
        // window that was visible when it was replaced.
        w.ui->actionCreator->trigger();
        w.readTechFile(installDirectory() + "/technology/T5.tech");
        w.ui->actionCreator->trigger();
        QVERIFY(w.designWindow->isVisible());
        w.ui->actionExit->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The replaced designer may be gone or just hidden. What counts is that it is not left on
        // the screen.
        QVERIFY(first.isNull() || !first->isVisible());
        QStringList open;
        // Looks at all top-level widgets of the process, not just those of this window, because a
        // single visible one would keep the program running.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                open << top->metaObject()->className() + QString(" ") + top->windowTitle();
        QVERIFY2(open.isEmpty(), qPrintable(open.join(", ")));
    }
};

// The generated main() creates the QApplication that the widgets and scenes need. As the class is
// declared in this .cpp, its moc output is included below.
QTEST_MAIN(TestDesigner)
#include "test_designer.moc"
