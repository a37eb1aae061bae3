/*
 * Runs Qt Test checks on a name tree with completion, a clickable label, a key menu, an about
 * window and a serial settings dialog. A slot whose name ends in _data supplies rows, and the slot
 * of the same name without the ending runs once per row and fetches the columns by name. Test
 * slots build their own tree or widget on the stack, so no state passes from one to the next and
 * their order does not matter. The dialog tests follow one path of data: widgets are changed, then
 * updateSettings() or a click on Apply copies them into the record that settings() returns.
 */
#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTextBrowser>

#include "globals.h"
#include "ktabout.h"
#include "ktclicklabel.h"
#include "ktkeymenu.h"
#include "ktstringtree.h"
#include "prompts.h"
#include "settingsdialog.h"

Q_DECLARE_METATYPE(QPoint)

namespace {

// Takes the list by value, so sorting leaves the caller's list alone. The order is by UTF-16 code
// unit and case-sensitive, which puts "Main" before "main".
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestShellWidgets : public QObject
{
    Q_OBJECT

private slots:
    // --- name tree

    void emptyTree()
    {
        // A new tree does not hold even the empty word: the root exists as a starting point but
        // marks no stored name. Asking for completions of "" must cope with that and return
        // nothing.
        KTStringTree tree;
        QVERIFY(!tree.contains("main"));
        QVERIFY(!tree.contains(""));
        QVERIFY(tree.completions("").isEmpty());
        QVERIFY(tree.completions("m").isEmpty());
    }

    // Counterpart of emptyTree(): once "" has been inserted it counts as a word like another, so
    // it is found and is its own completion.
    void emptyWord()
    {
        KTStringTree tree;
        QVERIFY(tree.insert(""));
        QVERIFY(tree.contains(""));
        QCOMPARE(tree.completions(""), QStringList({""}));
    }

    // Rows pin down the cut-off as well as the matching: up to five insertions below a prefix are
    // listed, while six give an empty list instead of a shortened one. An empty result therefore
    // means either no match or too many.
    void treeCompletions_data()
    {
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("expected");  // sorted
        const QStringList mm = {"main", "malloc"};
        QTest::newRow("two below ma") << mm << "ma" << QStringList({"main", "malloc"});
        QTest::newRow("one below mai") << mm << "mai" << QStringList({"main"});
        QTest::newRow("whole word") << mm << "main" << QStringList({"main"});
        QTest::newRow("none below x") << mm << "x" << QStringList();
        QTest::newRow("longer than any") << mm << "mainly" << QStringList();
        QTest::newRow("name that is a prefix of another") << QStringList({"ab", "abc"}) << "a"
                                                          << QStringList({"ab", "abc"});
        // The longer name goes in first here, so "ab" ends on a node that already exists and has a
        // child. The row above covers the opposite order.
        QTest::newRow("prefix name itself") << QStringList({"abc", "ab"}) << "ab" << QStringList({"ab", "abc"});
        QTest::newRow("case apart") << QStringList({"Main", "main"}) << "m" << QStringList({"main"});
        // All six words lie below "s", so that prefix yields nothing. mid(0, 5) leaves out "s6x"
        // and brings the count to five, which is still listed. With the prefix "s6" only one of
        // the six remains.
        const QStringList six = {"s1", "s2", "s3", "s4", "s5", "s6x"};
        QTest::newRow("six below s: too many") << six << "s" << QStringList();
        QTest::newRow("five below s: all") << QStringList(six.mid(0, 5)) << "s" << QStringList({"s1", "s2", "s3", "s4", "s5"});
        QTest::newRow("longer prefix narrows") << six << "s6" << QStringList({"s6x"});
        // Three different words inserted twice make six, and that is already too many although
        // only three names would be shown. The limit is thus on insertions, not on distinct names.
        // In the next row two insertions of "pa" stay under it and give a single entry.
        QTest::newRow("repeats count") << QStringList({"pa", "pa", "pb", "pb", "pc", "pc"}) << "p" << QStringList();
        QTest::newRow("repeat listed once") << QStringList({"pa", "pa"}) << "p" << QStringList({"pa"});
        // Keys of Latin-1 characters are shared strings, others made per node.
        const QString wide = QString::fromUtf8("t\u00ff\u0100\u20ac");
        // The two words share "t" and U+00FF, the last Latin-1 character, and part after it: one
        // goes on with U+0100, the first character beyond Latin-1, the other with a plain "a". The
        // escape takes exactly four hex digits, so that "a" is a separate character.
        QTest::newRow("beyond Latin-1") << QStringList({wide, "t\u00ffa"}) << "t"
                                        << sorted(QStringList({wide, QString::fromUtf8("t\u00ffa")}));
        QTest::newRow("beyond Latin-1 narrows") << QStringList({wide, "t\u00ffa"}) << QString::fromUtf8("t\u00ff\u0100")
                                                << QStringList({wide});
        // QString stores U+1F600 as two UTF-16 units, a surrogate pair. The completion has to come
        // back with both units in order to equal the inserted word.
        QTest::newRow("outside the BMP") << QStringList({QString::fromUtf8("x\U0001F600"), "xy"}) << "x"
                                         << sorted(QStringList({QString::fromUtf8("x\U0001F600"), "xy"}));
    }

    void treeCompletions()
    {
        QFETCH(QStringList, inserted);
        QFETCH(QString, prefix);
        QFETCH(QStringList, expected);
        KTStringTree tree;
        // insert() has to report success for a repeated word too, since the "pa" rows insert the
        // same word twice.
        for (const QString& w : inserted)
            QVERIFY(tree.insert(w));
        // Only the result is sorted, so the order in which the tree lists its words is left open.
        // The expected column must already be in sorted order, or a row fails on order alone.
        QCOMPARE(sorted(tree.completions(prefix)), expected);
    }

    void treeContains_data()
    {
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("found");
        QTest::newRow("stored") << QStringList({"main", "malloc"}) << "main" << true;
        // The path for "ma" exists because both words run through it, but no word ends there.
        // contains() must tell the end of a word from a node on the way.
        QTest::newRow("only a prefix") << QStringList({"main", "malloc"}) << "ma" << false;
        QTest::newRow("shorter name beside longer") << QStringList({"ab", "abc"}) << "ab" << true;
        QTest::newRow("longer name beside shorter") << QStringList({"ab", "abc"}) << "abc" << true;
        QTest::newRow("case") << QStringList({"main"}) << "Main" << false;
        QTest::newRow("empty word not stored") << QStringList({"main"}) << "" << false;
        QTest::newRow("beyond Latin-1") << QStringList({QString::fromUtf8("a\u0100b")}) << QString::fromUtf8("a\u0100b")
                                        << true;
        // U+0100 and U+0101 are neighbours outside Latin-1, so a lookup that reduced such
        // characters to one common key would wrongly find the word.
        QTest::newRow("beyond Latin-1, other character") << QStringList({QString::fromUtf8("a\u0100b")})
                                                         << QString::fromUtf8("a\u0101b") << false;
    }

    void treeContains()
    {
        QFETCH(QStringList, inserted);
        QFETCH(QString, word);
        QFETCH(bool, found);
        KTStringTree tree;
        for (const QString& w : inserted)
            tree.insert(w);
        QCOMPARE(tree.contains(word), found);
    }

    // Beyond forgetting its words, the tree must stay usable after clear(): the insertion that
    // follows starts again from an empty root.
    void treeClear()
    {
        KTStringTree tree;
        tree.insert("main");
        tree.clear();
        QVERIFY(!tree.contains("main"));
        QVERIFY(tree.completions("m").isEmpty());
        tree.insert("init");
        QCOMPARE(tree.completions("i"), QStringList({"init"}));
    }

    // --- state label and key menu

    void clickLabelReportsItsCentre_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("expected");
        // The centre is that of QRect, whose last pixel is size minus one: (0 + 99) / 2 = 49 and
        // (0 + 19) / 2 = 9, both rounded down. Hence not 50 and 10.
        QTest::newRow("100x20 left") << QSize(100, 20) << int(Qt::LeftButton) << QPoint(49, 9);
        QTest::newRow("100x20 right") << QSize(100, 20) << int(Qt::RightButton) << QPoint(49, 9);
        QTest::newRow("1x1") << QSize(1, 1) << int(Qt::LeftButton) << QPoint(0, 0);
    }

    void clickLabelReportsItsCentre()
    {
        QFETCH(QSize, size);
        QFETCH(int, button);
        QFETCH(QPoint, expected);
        KTClickLabel label;
        label.setFixedSize(size);
        QSignalSpy spy(&label, &KTClickLabel::clicked);
        // Pressing the top right corner, (99, 0) for the large label, keeps the press position
        // apart from the expected centre. No release is sent, so the signal has to come from the
        // press itself.
        QTest::mousePress(&label, Qt::MouseButton(button), Qt::NoModifier, QPoint(size.width() - 1, 0));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toPoint(), expected);
    }

    void keyMenuTypedKeysReplaceTheText()
    {
        // The parent is declared before the menu so that the menu is destroyed first. In the other
        // order the parent would delete a child that lives on the stack.
        QWidget parent;
        KTKeyMenu menu(&parent);
        QCOMPARE(menu.action->parent(), &parent);
        // The action is not an entry of the menu, yet typed keys report it through triggered(). A
        // handler can therefore tell typing from a chosen entry by comparing the action with this
        // one.
        QVERIFY(!menu.actions().contains(menu.action));
        QSignalSpy spy(&menu, &QMenu::triggered);
        QString seenText;
        // The key event is read inside the handler, while the key press is still being delivered.
        // A failing QVERIFY returns from the lambda only, which is enough to keep the next line
        // from using a null pointer.
        connect(&menu, &QMenu::triggered, [&](QAction*) {
            QVERIFY(menu.getKeyEvent());
            seenText = menu.getKeyEvent()->text();
        });
        QTest::keyClick(&menu, Qt::Key_A);
        QTest::keyClick(&menu, Qt::Key_B);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).value<QAction*>(), menu.action);
        QCOMPARE(spy.at(1).at(0).value<QAction*>(), menu.action);
        // The text is "b" and not "ab": each key replaces what the one before it left.
        QCOMPARE(menu.action->text(), QString("b"));
        QCOMPARE(seenText, QString("b"));
        // An arrow key carries no text. It still triggers the action, and the text becomes empty
        // instead of staying "b".
        QTest::keyClick(&menu, Qt::Key_Down);
        QCOMPARE(spy.size(), 3);
        QCOMPARE(menu.action->text(), QString());
    }

    void keyMenuEnterTriggersTheFirstAction_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void keyMenuEnterTriggersTheFirstAction()
    {
        QFETCH(int, key);
        KTKeyMenu menu;
        QSignalSpy none(&menu, &QMenu::triggered);
        QTest::keyClick(&menu, Qt::Key(key));
        QCOMPARE(none.size(), 0);  // no action in the menu: nothing

        QAction* x = menu.addAction("X");
        menu.addAction("Y");
        // A second spy starts from zero after the entries are added, so its first record belongs
        // to this key press. That record must be X, although no entry was made active beforehand.
        QSignalSpy spy(&menu, &QMenu::triggered);
        QTest::keyClick(&menu, Qt::Key(key));
        QVERIFY(spy.size() >= 1);
        QCOMPARE(spy.at(0).at(0).value<QAction*>(), x);
    }

    // --- about window

    void aboutText()
    {
        KTAbout about;
        // Each paragraph becomes one list element. The title comes after two empty ones at index
        // 2, which is why the build line is then required at an index above 2.
        const QStringList paragraphs = about.textBrowser->toPlainText().split("\n");
        QCOMPARE(paragraphs.mid(0, 3), QStringList({"", "", "Tarvik 1.0"}));
        QVERIFY(paragraphs.contains(" Build on Oct. 19 2015"));
        QVERIFY(paragraphs.indexOf(" Build on Oct. 19 2015") > 2);
        QCOMPARE(about.windowTitle(), QString("About Tarvik"));
        // The text is taken before the first show and compared after closing and showing again, so
        // a window that appended its text on each show would fail.
        const QString before = about.textBrowser->toPlainText();
        about.show();
        QTest::mouseClick(about.pushButton, Qt::LeftButton);
        QVERIFY(about.isHidden());
        about.show();
        QCOMPARE(about.textBrowser->toPlainText(), before);
    }

    // --- serial settings dialog

    void settingsStartAsShown()
    {
        SettingsDialog dialog;
        const SettingsDialog::Settings s = dialog.settings();
        QComboBox* baud = dialog.ui->baudRateBox;
        // "Custom" follows the listed rates, so its index equals baudRateNames.size(). The later
        // tests select it by that index.
        QCOMPARE(baud->count(), baudRateNames.size() + 1);
        QCOMPARE(baud->itemText(baudRateNames.size()), QString("Custom"));
        QVERIFY(s.baudRate > 0);  // Connect before Apply opens at a real rate
        QCOMPARE(s.baudRate, baud->currentData().toInt());
        QCOMPARE(s.stringBaudRate, baud->currentText());
        QCOMPARE(s.dataBits, 8);
        QCOMPARE(s.stringDataBits, QString("8"));
        QCOMPARE(s.parity, 0);
        QCOMPARE(s.stringParity, QString("None"));
        QCOMPARE(s.stopBits, 1);
        QCOMPARE(s.flowControl, 0);
        QCOMPARE(s.stringFlowControl, QString("None"));
        QCOMPARE(s.comType, QString("UART"));
        QCOMPARE(dialog.comType(), QString("UART"));
        QVERIFY(!s.localEchoEnabled);
        QComboBox* ports = dialog.ui->serialPortInfoListBox;
        // Counting from the end finds "Custom" whatever number of ports the machine has, including
        // none.
        QCOMPARE(ports->itemText(ports->count() - 1), QString("Custom"));
        QCOMPARE(s.name, ports->currentText());
    }

    void settingsRecordAtApply_data()
    {
        QTest::addColumn<QString>("typedRate");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("rateText");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<int>("parityValue");
        QTest::addColumn<QString>("stopBits");
        QTest::addColumn<int>("stopValue");
        // The numbers are those of QSerialPort: parity 2 to 5 for even, odd, space and mark. Stop
        // bits of 1.5 have the value 3, while 2 stop bits have the value 2, so the value cannot be
        // worked out from the text.
        QTest::newRow("custom 250000, mark, 1.5") << "250000" << 250000 << "250000" << "Mark" << 5 << "1.5" << 3;
        QTest::newRow("custom empty refused") << "" << 0 << "" << "Space" << 4 << "2" << 2;
        QTest::newRow("custom 0 refused") << "0" << 0 << "" << "Space" << 4 << "2" << 2;
        // Keys are judged one at a time: "a" and "b" are dropped and the "3" still arrives, giving
        // 123. In the next row the first seven keys make 4000000 and the eighth, "9", is refused.
        QTest::newRow("letters refused, odd, 1") << "12ab3" << 123 << "123" << "Odd" << 3 << "1" << 1;
        QTest::newRow("above the limit cut") << "40000009" << 4000000 << "4000000" << "Even" << 2 << "1" << 1;
    }

    void settingsRecordAtApply()
    {
        QFETCH(QString, typedRate);
        QFETCH(int, rate);
        QFETCH(QString, rateText);
        QFETCH(QString, parity);
        QFETCH(int, parityValue);
        QFETCH(QString, stopBits);
        QFETCH(int, stopValue);

        SettingsDialog dialog;
        // A window never shown already counts as hidden, so without this the isHidden() check
        // after Apply would prove nothing.
        dialog.show();
        SettingsDialogForm* ui = dialog.ui;
        ui->baudRateBox->setCurrentIndex(baudRateNames.size());
        QVERIFY(ui->baudRateBox->isEditable());
        QCOMPARE(ui->baudRateBox->currentText(), QString());
        // Typing through the line edit sends single key events, so the box's input rules apply.
        // Setting the text directly would bypass a validator.
        QTest::keyClicks(ui->baudRateBox->lineEdit(), typedRate);
        ui->parityBox->setCurrentText(parity);
        ui->stopBitsBox->setCurrentText(stopBits);

        // A port the system does not list, typed as a path.
        QComboBox* ports = ui->serialPortInfoListBox;
        ports->setCurrentIndex(ports->count() - 1);
        QVERIFY(ports->isEditable());
        QCOMPARE(ports->currentText(), QString());
        QTest::keyClicks(ports->lineEdit(), "/dev/pts/7");

        // Taken after the widgets were changed but before Apply. The comparison of the port name
        // further down shows that typing alone does not reach the record.
        const SettingsDialog::Settings before = dialog.settings();
        PromptRecorder prompts;
        QTest::mouseClick(ui->applyButton, Qt::LeftButton);
        if (rate == 0) {
            // No port opens at 0 baud: Apply says so and keeps the record.
            QCOMPARE(prompts.titles(), QStringList{"Error"});
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.settings().baudRate, before.baudRate);
            QCOMPARE(dialog.settings().name, before.name);
            return;
        }
        QVERIFY(prompts.records.isEmpty());
        QVERIFY(dialog.isHidden());
        const SettingsDialog::Settings s = dialog.settings();
        QVERIFY(before.name != "/dev/pts/7");
        QCOMPARE(s.name, QString("/dev/pts/7"));
        QCOMPARE(s.baudRate, rate);
        QCOMPARE(s.stringBaudRate, rateText);
        QCOMPARE(s.parity, parityValue);
        QCOMPARE(s.stringParity, parity);
        QCOMPARE(s.stopBits, stopValue);
        QCOMPARE(s.stringStopBits, stopBits);
        QCOMPARE(ui->baudRateBox->count(), baudRateNames.size() + 1);  // a typed rate never becomes an item
    }

    // checkCOM() changes what the dialog shows, 0 for JTAG and 1 for UART, and leaves the record
    // alone. Only updateSettings() carries the shown kind and rate over, so the old values are
    // checked between the two calls.
    void settingsComTypePresentation()
    {
        SettingsDialog dialog;
        SettingsDialogForm* ui = dialog.ui;
        const SettingsDialog::Settings before = dialog.settings();
        dialog.checkCOM(0);
        // JTAG starts at 1500000, and its rate can be chosen like the UART's.
        QCOMPARE(ui->baudRateBox->currentText(), QString("1500000"));
        QVERIFY(ui->baudRateBox->isEnabled());
        QCOMPARE(ui->comTypeBox->currentText(), QString("JTAG"));
        QVERIFY(!ui->comTypeBox->isEnabled());
        // The dialog is never shown here, so isVisible() would be false in either case. isHidden()
        // tells whether the box itself was hidden.
        QVERIFY(!ui->parametersBox->isHidden());
        QCOMPARE(dialog.settings().baudRate, before.baudRate);
        QCOMPARE(dialog.comType(), QString("UART"));
        dialog.updateSettings();
        QCOMPARE(dialog.comType(), QString("JTAG"));
        QCOMPARE(dialog.settings().baudRate, 1500000);

        dialog.checkCOM(1);
        // At this point the record still holds JTAG's 1500000, and the UART must not take that
        // rate over.
        QCOMPARE(ui->baudRateBox->currentText(), QString("9600"));
        QVERIFY(ui->baudRateBox->isEnabled());
        QCOMPARE(ui->comTypeBox->currentText(), QString("UART"));
        QVERIFY(!ui->comTypeBox->isEnabled());
        QVERIFY(!ui->parametersBox->isHidden());

        // Once on UART, the presentation shows the rate the record holds.
        dialog.updateSettings();
        dialog.setBaudRate(115200);
        dialog.checkCOM(1);
        QCOMPARE(ui->baudRateBox->currentText(), QString("115200"));
        QCOMPARE(dialog.settings().baudRate, 115200);
    }

    // A rate chosen for JTAG stays through each switch of the kind (set comm
    // jtag, a project's COM = JTAG); the UART keeps its own.
    void settingsJtagRateKept_data()
    {
        QTest::addColumn<int>("jtagRate");
        QTest::newRow("listed") << 115200;
        QTest::newRow("typed") << 250000;
    }
    void settingsJtagRateKept()
    {
        QFETCH(int, jtagRate);
        SettingsDialog dialog;
        SettingsDialogForm* ui = dialog.ui;
        // Gives the UART a rate of its own in the record, so that there is something to return to
        // after the switch to JTAG.
        dialog.setBaudRate(38400);
        dialog.updateSettings();
        dialog.checkCOM(0);
        dialog.setBaudRate(jtagRate);
        dialog.updateSettings();
        QCOMPARE(dialog.comType(), QString("JTAG"));
        QCOMPARE(dialog.settings().baudRate, jtagRate);
        // Selecting JTAG again while it is already active must not put the rate back to its
        // starting 1500000.
        dialog.checkCOM(0);
        QCOMPARE(ui->baudRateBox->currentText(), QString::number(jtagRate));
        dialog.updateSettings();
        QCOMPARE(dialog.settings().baudRate, jtagRate);
        // No updateSettings() follows these switches, so the record stays at JTAG with its rate.
        // The 38400 shown for the UART must therefore have been kept apart from the record.
        dialog.checkCOM(1);
        QCOMPARE(ui->baudRateBox->currentText(), QString("38400"));
        dialog.checkCOM(0);
        QCOMPARE(ui->baudRateBox->currentText(), QString::number(jtagRate));
        QVERIFY(ui->baudRateBox->isEnabled());
    }

    void settingsSetBaudRate()
    {
        SettingsDialog dialog;
        QComboBox* baud = dialog.ui->baudRateBox;
        dialog.setBaudRate(57600);  // not listed: typed under "Custom", so that Apply keeps it
        QCOMPARE(dialog.settings().baudRate, 57600);
        QCOMPARE(dialog.settings().stringBaudRate, QString("57600"));
        QCOMPARE(baud->currentIndex(), baudRateNames.size());
        QCOMPARE(baud->currentText(), QString("57600"));
        // setBaudRate() writes the record at once, and updateSettings() then reads the widgets
        // back into it. The rate survives only if both were set alike.
        dialog.updateSettings();
        QCOMPARE(dialog.settings().baudRate, 57600);
        dialog.setBaudRate(921600);
        QCOMPARE(baud->currentText(), QString("921600"));
        QCOMPARE(dialog.settings().stringBaudRate, QString("921600"));
        dialog.updateSettings();
        QCOMPARE(dialog.settings().baudRate, 921600);
    }

    void settingsPortLabels()
    {
        SettingsDialog dialog;
        QComboBox* ports = dialog.ui->serialPortInfoListBox;
        ports->setCurrentIndex(ports->count() - 1);  // "Custom": no details
        QCOMPARE(dialog.ui->descriptionLabel->text(), QString("Description: N/A"));
        QCOMPARE(dialog.ui->vidLabel->text(), QString("Vendor Identifier: N/A"));
        QCOMPARE(dialog.ui->pidLabel->text(), QString("Product Identifier: N/A"));
        // An item with details as the port list gives them.
        ports->insertItem(0, "ttyUSB0",
                          QStringList({"ttyUSB0", "FT232R", "FTDI", "A1", "/dev/ttyUSB0", "403", "6001"}));
        // The details are read by position: 1 description, 2 manufacturer, 3 serial number, 4
        // location, 5 vendor, 6 product. Position 0, the name, has no label here. Inserting at the
        // front left "Custom" current, so this call really changes the selection and refreshes the
        // labels.
        ports->setCurrentIndex(0);
        QCOMPARE(dialog.ui->descriptionLabel->text(), QString("Description: FT232R"));
        QCOMPARE(dialog.ui->manufacturerLabel->text(), QString("Manufacturer: FTDI"));
        QCOMPARE(dialog.ui->serialNumberLabel->text(), QString("Serial number: A1"));
        QCOMPARE(dialog.ui->locationLabel->text(), QString("Location: /dev/ttyUSB0"));
        QCOMPARE(dialog.ui->vidLabel->text(), QString("Vendor Identifier: 403"));
        QCOMPARE(dialog.ui->pidLabel->text(), QString("Product Identifier: 6001"));
        // Leaving "Custom" must also end free typing, or a listed port's name could be edited.
        QVERIFY(!ports->isEditable());
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestShellWidgets)
#include "test_shellwidgets.moc"
