/*
 * Shows target values in a table, in hexadecimal, decimal or binary, and reads them again on
 * request. The owner calls setMainWindow() first and setTableType() next, because the rows of the
 * list views come from the main window's lists. refresh() has the main window read the registers
 * or memory and then rewrites the Value column. The base buttons lead to convertTo(), which
 * changes the shown texts without a new read. displayBase says which base the cells are in, so it
 * must change together with them.
 */
#include "tablewindow.h"

#include "hexhelpers.h"
#include "mcurule.h"
#include "tarvik.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

// Builds the widgets for every kind of view; the address and count fields start hidden, and
// setType() shows them for the memory views.
tableWindow::tableWindow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A transparent pixel as icon keeps the default window icon from being shown.
    QPixmap blank(1, 1);
    blank.fill(Qt::transparent);
    setWindowIcon(QIcon(blank));
    // Closing the window deletes this object, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* mainLayout = new QVBoxLayout(this);

    auto* topRow = new QHBoxLayout();
    addressLabel = new QLabel("Address:", this);
    addressEdit = new QLineEdit(this);
    countLabel = new QLabel("Count:", this);
    countEdit = new QLineEdit(this);
    rangeLabel = new QLabel(this);
    for (QWidget* w : std::initializer_list<QWidget*>{addressLabel, addressEdit, countLabel, countEdit})
        w->setMaximumSize(50, 20);
    rangeLabel->setMaximumHeight(20);
    topRow->addWidget(addressLabel);
    topRow->addWidget(addressEdit);
    topRow->addItem(new QSpacerItem(20, 10, QSizePolicy::Fixed, QSizePolicy::Minimum));
    topRow->addWidget(countLabel);
    topRow->addWidget(countEdit);
    topRow->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    topRow->addWidget(rangeLabel);
    mainLayout->addLayout(topRow);

    table = new QTableWidget(this);
    table->setMinimumHeight(10);
    table->setBaseSize(400, 30);
    table->setSizePolicy(QSizePolicy::Expanding, table->sizePolicy().verticalPolicy());
    mainLayout->addWidget(table);

    auto* bottomRow = new QHBoxLayout();
    binaryButton = new QRadioButton("Binary", this);
    hexButton = new QRadioButton("Hex", this);
    decButton = new QRadioButton("Dec", this);
    // Matches the initial displayBase of 0; the two have to agree, since convertTo() ignores a
    // click on the base already in use.
    hexButton->setChecked(true);
    baseGroup = new QButtonGroup(this);
    baseGroup->setObjectName("Sci");
    baseGroup->setExclusive(true);
    baseGroup->addButton(binaryButton, 0);
    baseGroup->addButton(hexButton, 1);
    baseGroup->addButton(decButton, 2);
    refreshButton = new QPushButton("Refresh", this);
    for (QWidget* w : std::initializer_list<QWidget*>{binaryButton, hexButton, decButton, refreshButton})
        w->setMaximumHeight(20);
    bottomRow->addWidget(binaryButton);
    bottomRow->addWidget(hexButton);
    bottomRow->addWidget(decButton);
    bottomRow->addItem(new QSpacerItem(20, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bottomRow->addWidget(refreshButton);
    mainLayout->addLayout(bottomRow);

    for (QWidget* w : std::initializer_list<QWidget*>{addressLabel, addressEdit, countLabel, countEdit, rangeLabel})
        w->hide();

    connect(refreshButton, SIGNAL(clicked(bool)), this, SLOT(refresh()));
    connect(binaryButton, SIGNAL(clicked(bool)), this, SLOT(convertb()));
    connect(hexButton, SIGNAL(clicked(bool)), this, SLOT(converth()));
    connect(decButton, SIGNAL(clicked(bool)), this, SLOT(convertd()));
    // In the Variables view a double click opens a large aggregate shown closed.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* name = table->item(row, 1);
        const QTableWidgetItem* value = table->item(row, 2);
        if (tableType == Variables && mainWindow && name && value && value->text().startsWith('{'))
            mainWindow->openAggregate(name->text());
    });
}

void tableWindow::setMainWindow(Tarvik* tarvik)
{
    mainWindow = tarvik;
}

// Works one way only: a window given another type later keeps the fields already shown and a
// Refresh button already hidden. The type is stored even when it is out of range; setTableType()
// checks it afterwards.
void tableWindow::setType(int type)
{
    tableType = type;
    if (type > 2) {
        for (QWidget* w : std::initializer_list<QWidget*>{addressLabel, addressEdit, countLabel, countEdit, rangeLabel})
            w->show();
    }
    if (type == 0)
        refreshButton->hide();
}

void tableWindow::setRangeLabel(QString text)
{
    rangeLabel->setText(text);
}

void tableWindow::setColumnCount(int n)
{
    if (table)
        table->setColumnCount(n);
}

// Added rows have no items yet, which is why the code that reads cells checks for null.
void tableWindow::setRowCount(int n)
{
    if (table)
        table->setRowCount(n);
}

void tableWindow::setHeaderText(int column, QString text)
{
    QTableWidgetItem* item = table->horizontalHeaderItem(column);
    // A header has no item until one is set. The column has to exist by then, so setTableType()
    // sets the column count before the texts.
    if (!item) {
        item = new QTableWidgetItem();
        table->setHorizontalHeaderItem(column, item);
    }
    item->setText(text);
}

namespace {

// Indexed by the table type, so the order must follow TableType; setTableType() checks the range 0
// to 4 before it looks here.
const char* const Titles[] = {"Variable View", "Core Registors View", "Peripheral Registors View", "SRAM View",
                              "FALSH View"};

int numberBase(int displayBase)
{
    return displayBase == 0 ? 16 : (displayBase == 1 ? 10 : 2);
}

// A value text in another base, written in lower case: read as an unsigned
// 64-bit number (a negative decimal as a signed one). A text that is no
// number (a closed aggregate's summary, a value not read) and an empty cell
// stay as they are.
QString rebased(const QString& text, int from, int to)
{
    bool ok = false;
    if (text.startsWith('-')) {
        const qint64 v = text.toLongLong(&ok, from);
        return ok ? QString::number(v, to) : text;
    }
    // 001F read from base 16 gives 31 in base 10 and 1f in base 16. Converting to the same base
    // thus drops leading zeros and upper case, which convertTo() uses to compare two texts.
    const quint64 v = text.toULongLong(&ok, from);
    return ok ? QString::number(v, to) : text;
}

// A value read as hexadecimal text, shown in a display base.
QString valueIn(const QString& hex, int displayBase)
{
    // Hexadecimal text is passed on untouched, with its leading zeros and case; only the other
    // bases go through a conversion.
    return displayBase == 0 ? hex : rebased(hex, 16, numberBase(displayBase));
}

// A record's value in a display base: decimal signed for a signed type, at
// the type's whole width.
QString recordIn(const VariableRecord& record, int displayBase)
{
    const QString hex = record.value.toString();
    bool ok = false;
    const quint64 bits = hex.toULongLong(&ok, 16);
    // Only the decimal form has a sign. Hexadecimal and binary show the bits, and a text that is
    // no number falls through to valueIn(), which leaves it as it is.
    if (displayBase != 1 || !record.isSigned || !ok)
        return valueIn(hex, displayBase);
    return QString::number(record.number(bits));
}

void setCell(QTableWidget* table, int row, int column, const QString& text)
{
    // An item already in the cell is reused, so filling the table again only changes texts.
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem();
        table->setItem(row, column, item);
    }
    item->setText(text);
}

} // namespace

void tableWindow::setTableType(int type)
{
    setType(type);
    if (type < 0 || type > 4) {
        if (mainWindow)
            mainWindow->printError("Unsupported table type");
        return;
    }
    setWindowTitle(Titles[type]);
    // The memory views get their rows later, from refreshMemory(), once an address and a count
    // have been entered.
    if (type > 2) {
        setColumnCount(2);
        setHeaderText(0, "Address");
        setHeaderText(1, "Value");
        return;
    }
    // records() chooses its list by tableType, so setType() must have run before this.
    const QVector<VariableRecord> list = records();
    setColumnCount(3);
    setHeaderText(0, "Address");
    setHeaderText(1, type == 0 ? "Variable Name" : "Registor Name");
    setHeaderText(2, "Value");
    // The rows must exist before setCell() puts items into them.
    setRowCount(list.size());
    for (int row = 0; row < list.size(); ++row) {
        setCell(table, row, 0, list[row].address.toString());
        setCell(table, row, 1, list[row].name);
        setCell(table, row, 2, shownValue(list[row]));
    }
}

QVector<VariableRecord> tableWindow::records() const
{
    // Callers can loop over the empty result without asking for the type or the owner first.
    if (!mainWindow || tableType < 0 || tableType > 2)
        return QVector<VariableRecord>();
    return tableType == 0 ? mainWindow->getVarList()
                          : (tableType == 1 ? mainWindow->getCoreRegList() : mainWindow->getPeriRegList());
}

QString tableWindow::shownValue(const QString& hex) const
{
    return valueIn(hex, displayBase);
}

QString tableWindow::shownValue(const VariableRecord& record) const
{
    return recordIn(record, displayBase);
}

QStringList tableWindow::column(int index) const
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, index);
        // A cell without an item gives an empty text, so that the index in the list stays the row
        // number.
        texts << (item ? item->text() : QString());
    }
    return texts;
}

QStringList tableWindow::values() const
{
    return column(tableType > 2 ? 1 : 2);
}

void tableWindow::setRefreshEnabled(bool on)
{
    // Kept apart from the button's state: a change that arrives during a refresh is applied when
    // that refresh ends.
    refreshAllowed = on;
    refreshButton->setEnabled(on && !refreshing);
}

void tableWindow::refresh()
{
    // Never inside another exchange with the MCU: its reads would land
    // among that exchange's commands.
    if (mainWindow && mainWindow->exchangeBusy("Refresh"))
        return;
    // The registers and memory views read the MCU: not from a running program.
    if (mainWindow && tableType >= 1 && McuRule::refuse(mainWindow, McuRule::Ask::Read, "Refresh"))
        return;
    // A refresh waits for the MCU in a local event loop: never twice at once.
    if (!mutex.tryLock())
        return;
    refreshing = true;
    refreshButton->setEnabled(false);
    {
        // An exchange of its own: an Interrupt asked during its waits goes at its end.
        std::unique_ptr<McuExchange> exchange(mainWindow ? new McuExchange(mainWindow, "Refresh") : nullptr);
        // Destroyed before the exchange, as it is created after it; the block ends both before the
        // button is enabled again.
        DebugOperation operation(mainWindow);
        if (mainWindow && tableType == 1)
            mainWindow->refreshCoreRegs();
        else if (mainWindow && tableType == 2)
            mainWindow->refreshPeriRegs();
        // Fewer than two rows may mean that the table was never filled, so its columns and rows
        // are set up again. For a memory view this sets only the title and headers.
        if (table->rowCount() < 2)
            setTableType(tableType);
        if (tableType >= 0 && tableType <= 2 && mainWindow) {
            // The list may have changed its length since the rows were made, so the loop stops at
            // the shorter of the two. Names and addresses are not rewritten here.
            const QVector<VariableRecord> list = records();
            for (int row = 0; row < list.size() && row < table->rowCount(); ++row) {
                if (QTableWidgetItem* item = table->item(row, 2))
                    item->setText(shownValue(list[row]));
            }
        } else if (tableType > 2 && mainWindow) {
            refreshMemory();
        }
    }
    refreshing = false;
    // Uses the wish stored by setRefreshEnabled(), which may have changed while the refresh
    // waited.
    refreshButton->setEnabled(refreshAllowed);
    // The mutex is released by hand: a return added between tryLock() and this line would block
    // every later refresh of the window.
    mutex.unlock();
}

// Checks address and count completely before reading; on a failure it prints the reason, returns
// false and leaves the table as it was. The caller makes sure that mainWindow is set.
bool tableWindow::refreshMemory()
{
    const QString address = addressEdit->text();
    const QString count = countEdit->text();
    if (!isHex(address)) {
        mainWindow->printError("Address is not a valid Hex number");
        return false;
    }
    if (!isDec(count)) {
        mainWindow->printError("Count is not a valid decimal number");
        return false;
    }
    // A size that is still 0 after the query means no known region; then only MaxMemoryRows limits
    // the count.
    int base = 0;
    int size = 0;
    if (tableType == 3)
        mainWindow->getRamRange(base, size);
    else
        mainWindow->getFlashRange(base, size);
    const qint64 start = address.toLongLong(nullptr, 16);
    const qint64 n = count.toLongLong();
    qint64 most = MaxMemoryRows;
    if (size > 0) {
        // The base goes through quint32 so that an address with its top bit set does not turn
        // negative; the 64-bit sum cannot wrap.
        const qint64 end = qint64(quint32(base)) + size;
        if (start < qint64(quint32(base)) || start >= end) {
            mainWindow->printError("Address is outside the region " + rangeLabel->text());
            return false;
        }
        // Whole words left up to the end: in a region of 2000 bytes (hexadecimal) at 1000000,
        // address 1001ff0 leaves 10 hexadecimal bytes, so 4 words. With fewer than 4 bytes left
        // the limit is 0 and every count is refused.
        most = (end - start) / 4;
    }
    if (n < 1 || n > most) {
        mainWindow->printError("Count is out of range: 1 to " + QString::number(most) + " words from this address");
        return false;
    }
    const QStringList words = mainWindow->readMemory(address, count);
    // One row for each word asked for, even if fewer came back; the rows without an answer show
    // their address and an empty value.
    setRowCount(int(n));
    for (int row = 0; row < n; ++row) {
        setCell(table, row, 0, "0x" + QString::number(start + 4 * row, 16));
        setCell(table, row, 1, shownValue(row < words.size() ? words[row] : QString()));
    }
    return true;
}

void tableWindow::convertTo(int newBase)
{
    if (displayBase == newBase)
        return;
    // The list views keep their values in column 2, the memory views in column 1.
    const int valueColumn = tableType > 2 ? 1 : 2;
    const int from = numberBase(displayBase);
    const int to = numberBase(newBase);
    const int oldBase = displayBase;
    // Set before the loop because shownValue() converts to displayBase; oldBase stays at hand to
    // recognise what a cell showed until now.
    displayBase = newBase;
    // A row of a record is shown anew from the value read; other texts change base.
    const QVector<VariableRecord> list = records();
    // A signed record's cell is rebuilt from the record only if it still shows that record's value
    // in the old base; otherwise its own text is converted. Converting the text alone would not
    // do: -2 no longer tells how wide the type is, while the record still has the bits.
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* item = table->item(row, valueColumn);
        if (!item)
            continue;
        // (The same number, whatever the case and leading zeros of its digits.)
        const bool fromRecord = row < list.size() && list[row].isSigned
                                && rebased(item->text(), from, from) == rebased(recordIn(list[row], oldBase), from, from);
        // Back in hexadecimal a signed value shows its bits, written as a conversion writes them.
        const QString hex = fromRecord && newBase == 0 ? rebased(list[row].value.toString(), 16, 16) : QString();
        // Three cases: a text without a matching signed record changes base, a signed value going
        // back to hexadecimal takes its bits (00FE becomes fe), and in the other bases the record
        // is formatted anew.
        item->setText(!fromRecord ? rebased(item->text(), from, to) : newBase == 0 ? hex : shownValue(list[row]));
    }
}

void tableWindow::convertb()
{
    // The argument is a displayBase value, not the button's id in baseGroup, where Binary is 0.
    convertTo(-1);
}

void tableWindow::converth()
{
    convertTo(0);
}

void tableWindow::convertd()
{
    convertTo(1);
}
