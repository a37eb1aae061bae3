/*
 * Builds the serial port dialog in code and keeps a record, currentSettings, of the values in
 * force. The constructor makes the widgets, connects them, fills the boxes and then copies their
 * state into the record. After that the widgets are only a draft: Apply copies them over, while
 * setBaudRate writes the rate to both sides. In the port and rate boxes a "Custom" entry, known by
 * having no item data, turns the box into a text field.
 */
#include "settingsdialog.h"

#include "globals.h"
#include "prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Makes a child widget whose object name is given by the caller. The compile-time branches keep
// setText and setTitle away from classes that lack them; for a QComboBox the text is ignored.
template <typename W, typename P>
W* named(P* parent, const char* name, const QString& text = QString())
{
    W* w = new W(parent);
    w->setObjectName(name);
    if constexpr (std::is_base_of<QLabel, W>::value || std::is_base_of<QAbstractButton, W>::value)
        w->setText(text);
    else if constexpr (std::is_base_of<QGroupBox, W>::value)
        w->setTitle(text);
    return w;
}

} // namespace

// The outer grid holds the port box on the left, the parameters on the right, then the options and
// the Apply row across both columns. The widgets belong to the dialog through their parents.
void SettingsDialogForm::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName("SettingsDialog");
    dialog->resize(366, 340);
    dialog->setWindowTitle("Settings");

    gridLayout_3 = new QGridLayout(dialog);
    gridLayout_3->setObjectName("gridLayout_3");

    selectBox = named<QGroupBox>(dialog, "selectBox", "Select Serial Port");
    gridLayout = new QGridLayout(selectBox);
    gridLayout->setObjectName("gridLayout");
    serialPortInfoListBox = named<QComboBox>(selectBox, "serialPortInfoListBox");
    gridLayout->addWidget(serialPortInfoListBox, 0, 0);
    descriptionLabel = named<QLabel>(selectBox, "descriptionLabel", "Description:");
    manufacturerLabel = named<QLabel>(selectBox, "manufacturerLabel", "Manufacturer:");
    serialNumberLabel = named<QLabel>(selectBox, "serialNumberLabel", "Serial number:");
    locationLabel = named<QLabel>(selectBox, "locationLabel", "Location:");
    vidLabel = named<QLabel>(selectBox, "vidLabel", "Vendor ID:");
    pidLabel = named<QLabel>(selectBox, "pidLabel", "Product ID:");
    // Row 0 holds the port list, so the six labels take rows 1 to 6.
    int row = 1;
    for (QLabel* l : {descriptionLabel, manufacturerLabel, serialNumberLabel, locationLabel, vidLabel, pidLabel})
        gridLayout->addWidget(l, row++, 0);
    gridLayout_3->addWidget(selectBox, 0, 0);

    parametersBox = named<QGroupBox>(dialog, "parametersBox", "Select Parameters");
    gridLayout_2 = new QGridLayout(parametersBox);
    gridLayout_2->setObjectName("gridLayout_2");
    comTypeLabel = named<QLabel>(parametersBox, "comTypeLabel", "COM type:");
    comTypeBox = named<QComboBox>(parametersBox, "comTypeBox");
    baudRateLabel = named<QLabel>(parametersBox, "baudRateLabel", "BaudRate:");
    baudRateBox = named<QComboBox>(parametersBox, "baudRateBox");
    dataBitsLabel = named<QLabel>(parametersBox, "dataBitsLabel", "Data bits:");
    dataBitsBox = named<QComboBox>(parametersBox, "dataBitsBox");
    parityLabel = named<QLabel>(parametersBox, "parityLabel", "Parity:");
    parityBox = named<QComboBox>(parametersBox, "parityBox");
    stopBitsLabel = named<QLabel>(parametersBox, "stopBitsLabel", "Stop bits:");
    stopBitsBox = named<QComboBox>(parametersBox, "stopBitsBox");
    flowControlLabel = named<QLabel>(parametersBox, "flowControlLabel", "Flow control:");
    flowControlBox = named<QComboBox>(parametersBox, "flowControlBox");
    const QList<QPair<QLabel*, QComboBox*>> rows = {
        {comTypeLabel, comTypeBox}, {baudRateLabel, baudRateBox}, {dataBitsLabel, dataBitsBox},
        {parityLabel, parityBox}, {stopBitsLabel, stopBitsBox}, {flowControlLabel, flowControlBox}};
    row = 0;
    for (const auto& r : rows) {
        gridLayout_2->addWidget(r.first, row, 0);
        gridLayout_2->addWidget(r.second, row, 1);
        ++row;
    }
    gridLayout_3->addWidget(parametersBox, 0, 1);

    additionalOptionsGroupBox = named<QGroupBox>(dialog, "additionalOptionsGroupBox", "Additional options");
    verticalLayout = new QVBoxLayout(additionalOptionsGroupBox);
    verticalLayout->setObjectName("verticalLayout");
    localEchoCheckBox = named<QCheckBox>(additionalOptionsGroupBox, "localEchoCheckBox", "Local echo");
    // Disabled, so the user cannot change it; fillPortsParameters clears the tick later, before
    // the record is first written.
    localEchoCheckBox->setChecked(true);
    localEchoCheckBox->setEnabled(false);
    verticalLayout->addWidget(localEchoCheckBox);
    gridLayout_3->addWidget(additionalOptionsGroupBox, 1, 0, 1, 2);

    // Made without a parent; addLayout below hands it to the grid. The expanding spacer pushes
    // Apply to the right.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->addItem(new QSpacerItem(96, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    applyButton = named<QPushButton>(dialog, "applyButton", "Apply");
    horizontalLayout->addWidget(applyButton);
    gridLayout_3->addLayout(horizontalLayout, 2, 0, 1, 2);

    // Matches slots by the children's object names, so it has to come after all of them are made
    // and named.
    QMetaObject::connectSlotsByName(dialog);
}

const char* const SettingsDialog::BaudRateRefusal = "Please choose a baud rate above 0 for the serial port";

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent), ui(new SettingsDialogForm)
{
    ui->setupUi(this);
    // Limits what can be typed as a custom rate. It admits 0, which apply() refuses. The dialog
    // owns it, so it outlives the line edits it is set on.
    intValidator = new QIntValidator(0, 4000000, this);
    // Otherwise Enter in the editable box would add the typed text as an item, and the code relies
    // on "Custom" standing at index baudRateNames.size().
    ui->baudRateBox->setInsertPolicy(QComboBox::NoInsert);

    connect(ui->applyButton, SIGNAL(clicked()), this, SLOT(apply()));
    connect(ui->serialPortInfoListBox, SIGNAL(currentIndexChanged(int)), this, SLOT(showPortInfo(int)));
    connect(ui->baudRateBox, SIGNAL(currentIndexChanged(int)), this, SLOT(checkCustomBaudRatePolicy(int)));
    connect(ui->serialPortInfoListBox, SIGNAL(currentIndexChanged(int)), this,
            SLOT(checkCustomDevicePathPolicy(int)));

    // The connections are already made, so filling the boxes runs the slots: the first port added
    // becomes current and its details appear. updateSettings comes last because it reads what the
    // two fills leave selected.
    fillPortsParameters();
    fillPortsInfo();
    updateSettings();
}

SettingsDialog::~SettingsDialog()
{
    delete ui;
}

SettingsDialog::Settings SettingsDialog::settings() const { return currentSettings; }

QString SettingsDialog::comType() const { return currentSettings.comType; }

// Each item's text is what the user sees and its data the value for the port; updateSettings
// stores both. The type box has no data, so there the text itself is the value.
void SettingsDialog::fillPortsParameters()
{
    // The two lists run in parallel: entry i of one names entry i of the other, so they must be
    // changed together.
    for (int i = 0; i < baudRateNames.size(); ++i)
        ui->baudRateBox->addItem(baudRateNames[i], baudRateValues[i]);
    ui->baudRateBox->addItem("Custom");
    // Start on a listed rate, so that the record holds a usable rate before
    // the first Apply ("Custom" with an empty text would mean 0 baud).
    ui->baudRateBox->setCurrentIndex(0);

    ui->dataBitsBox->addItem("5", 5);
    ui->dataBitsBox->addItem("6", 6);
    ui->dataBitsBox->addItem("7", 7);
    ui->dataBitsBox->addItem("8", 8);
    ui->dataBitsBox->setCurrentIndex(3);

    // The data are QSerialPort's enum values, not positions in the list: Mark is 5 and Space 4,
    // and below 1.5 stop bits is 3 while 2 stop bits is 2.
    ui->parityBox->addItem("None", 0);
    ui->parityBox->addItem("Even", 2);
    ui->parityBox->addItem("Odd", 3);
    ui->parityBox->addItem("Mark", 5);
    ui->parityBox->addItem("Space", 4);

    ui->stopBitsBox->addItem("1", 1);
    ui->stopBitsBox->addItem("1.5", 3);
    ui->stopBitsBox->addItem("2", 2);

    ui->flowControlBox->addItem("None", 0);
    ui->flowControlBox->addItem("RTS/CTS", 1);
    ui->flowControlBox->addItem("XON/XOFF", 2);

    // The order and the spelling both matter: checkCOM takes index 0 for JTAG, and the record's
    // type is compared with these texts.
    ui->comTypeBox->addItem("JTAG");
    ui->comTypeBox->addItem("UART");
    ui->comTypeBox->setCurrentIndex(1);

    ui->localEchoCheckBox->setChecked(false);
}

// Lists the ports present now, so calling it again picks up those plugged in since. Clearing the
// box sends index -1 to the connected slots, which they have to bear.
void SettingsDialog::fillPortsInfo()
{
    ui->serialPortInfoListBox->clear();
    const QString na = "N/A";
    auto orNa = [&na](const QString& s) { return s.isEmpty() ? na : s; };
    // Hexadecimal without a prefix: 4660 shows as "1234". An identifier that is missing or 0 shows
    // as N/A.
    auto id = [&na](bool has, quint16 v) { return has && v != 0 ? QString::number(v, 16) : na; };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QStringList list;
        // The order is a contract with showPortInfo, which reads description to product identifier
        // as entries 1 to 6.
        list << info.portName() << orNa(info.description()) << orNa(info.manufacturer())
             << orNa(info.serialNumber()) << info.systemLocation()
             << id(info.hasVendorIdentifier(), info.vendorIdentifier())
             << id(info.hasProductIdentifier(), info.productIdentifier());
        ui->serialPortInfoListBox->addItem(list.first(), list);
    }
    ui->serialPortInfoListBox->addItem("Custom");
    // Shown again, the dialog stands on the port in use, a typed path included.
    const QString inUse = currentSettings.name;
    // Empty during the constructor's call, as the record is not filled yet; the box then stays on
    // its first entry.
    if (inUse.isEmpty())
        return;
    const int listed = ui->serialPortInfoListBox->findText(inUse, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // The last entry is "Custom" itself and does not count as a port. With two ports the count is
    // 3, so a match at index 2 is treated as a typed path.
    if (listed >= 0 && listed < ui->serialPortInfoListBox->count() - 1) {
        ui->serialPortInfoListBox->setCurrentIndex(listed);
        return;
    }
    // Selecting "Custom" makes the box editable and clears its text through
    // checkCustomDevicePathPolicy, so the path must be put in afterwards.
    ui->serialPortInfoListBox->setCurrentIndex(ui->serialPortInfoListBox->count() - 1);
    ui->serialPortInfoListBox->setEditText(inUse);
}

// "Custom" has no item data, so its list is empty and every label falls back to N/A.
void SettingsDialog::showPortInfo(int idx)
{
    if (idx == -1)
        return;
    const QStringList list = ui->serialPortInfoListBox->itemData(idx).toStringList();
    auto at = [&list](int k) { return list.size() > k ? list.at(k) : QString("N/A"); };
    ui->descriptionLabel->setText(QString("Description: %1").arg(at(1)));
    ui->manufacturerLabel->setText(QString("Manufacturer: %1").arg(at(2)));
    ui->serialNumberLabel->setText(QString("Serial number: %1").arg(at(3)));
    ui->locationLabel->setText(QString("Location: %1").arg(at(4)));
    ui->vidLabel->setText(QString("Vendor Identifier: %1").arg(at(5)));
    ui->pidLabel->setText(QString("Product Identifier: %1").arg(at(6)));
}

void SettingsDialog::apply()
{
    // An unset hook refuses nothing. A refusal leaves the dialog open and the record as it was.
    if (applyRefused && applyRefused())
        return;
    // A custom rate left empty or 0 cannot open a port.
    if (ui->baudRateBox->currentIndex() == baudRateNames.size() && ui->baudRateBox->currentText().toInt() <= 0) {
        // toInt() gives 0 for an empty text, so empty and 0 both end here, with the dialog still
        // open to correct the rate.
        Prompts::warning(this, "Error", BaudRateRefusal);
        return;
    }
    // The record is complete before the dialog disappears. It is hidden, not destroyed, so its
    // widgets keep their state for the next showing.
    updateSettings();
    hide();
}

// Listed rates carry their value as data, and "Custom" does not. Leaving "Custom" removes the line
// edit, so the validator is set anew each time the box becomes editable.
void SettingsDialog::checkCustomBaudRatePolicy(int idx)
{
    const bool isCustom = !ui->baudRateBox->itemData(idx).isValid();
    ui->baudRateBox->setEditable(isCustom);
    if (isCustom) {
        // The new line edit starts with the item's text, "Custom", which is not a rate.
        ui->baudRateBox->clearEditText();
        ui->baudRateBox->lineEdit()->setValidator(intValidator);
    }
}

// The same rule as for the rate, but without a validator, since a device path is free text.
void SettingsDialog::checkCustomDevicePathPolicy(int idx)
{
    const bool isCustom = !ui->serialPortInfoListBox->itemData(idx).isValid();
    ui->serialPortInfoListBox->setEditable(isCustom);
    if (isCustom)
        ui->serialPortInfoListBox->clearEditText();
}

// Puts the dialog in JTAG mode for index 0 and UART mode for any other, and locks the type. With a
// record of UART at 115200 and jtagRate 0, checkCOM(0) shows JtagDefaultRate; checkCOM(1) after it
// shows 115200 again, as nothing was applied.
void SettingsDialog::checkCOM(int idx)
{
    const bool jtag = idx == 0;
    // Each kind shows the rate chosen for it last: the record's while it is
    // of that kind, first 1500000 for JTAG and 9600 for the UART. The record
    // changes at the next Apply.
    int rate = jtag ? jtagRate : uartRate;
    // The record goes before the remembered rate because setBaudRate changes the record without
    // touching jtagRate or uartRate.
    if (currentSettings.comType == (jtag ? "JTAG" : "UART") && currentSettings.baudRate > 0)
        rate = currentSettings.baudRate;
    showRate(rate > 0 ? rate : jtag ? JtagDefaultRate : baudRateValues.first());
    ui->baudRateBox->setEnabled(true);
    // The type box is disabled, yet updateSettings still reads its text, so it has to show the
    // right kind.
    ui->comTypeBox->setCurrentIndex(jtag ? 0 : 1);
    ui->comTypeBox->setEnabled(false);
    ui->parametersBox->show();
}

// The one place that copies the widgets into the whole record; it checks nothing, so apply() tests
// a custom rate before calling it.
void SettingsDialog::updateSettings()
{
    currentSettings.name = ui->serialPortInfoListBox->currentText();
    currentSettings.comType = ui->comTypeBox->currentText();

    // "Custom" has no data to read, so its rate comes from the typed text.
    if (ui->baudRateBox->currentIndex() == baudRateNames.size())
        currentSettings.baudRate = ui->baudRateBox->currentText().toInt();
    else
        currentSettings.baudRate = ui->baudRateBox->currentData().toInt();
    // Made from the number, not from the box, so the two always agree: a typed "09600" is kept as
    // 9600 and "9600". The rate is then remembered for its own kind, for checkCOM to show later.
    currentSettings.stringBaudRate = QString::number(currentSettings.baudRate);
    (currentSettings.comType == "JTAG" ? jtagRate : uartRate) = currentSettings.baudRate;

    currentSettings.dataBits = ui->dataBitsBox->currentData().toInt();
    currentSettings.stringDataBits = ui->dataBitsBox->currentText();
    currentSettings.parity = ui->parityBox->currentData().toInt();
    currentSettings.stringParity = ui->parityBox->currentText();
    currentSettings.stopBits = ui->stopBitsBox->currentData().toInt();
    currentSettings.stringStopBits = ui->stopBitsBox->currentText();
    currentSettings.flowControl = ui->flowControlBox->currentData().toInt();
    currentSettings.stringFlowControl = ui->flowControlBox->currentText();

    currentSettings.localEchoEnabled = ui->localEchoCheckBox->isChecked();
}

// Takes effect in the record at once, without an Apply, and the box follows so that a later Apply
// does not bring the old rate back.
void SettingsDialog::setBaudRate(int rate)
{
    currentSettings.baudRate = rate;
    showRate(rate);
    currentSettings.stringBaudRate = QString::number(rate);
}

// Changes only the box, never the record. A listed rate selects its item; an unlisted one, say
// 12345, selects "Custom" with "12345" as its text.
void SettingsDialog::showRate(int rate)
{
    const int i = baudRateValues.indexOf(rate);
    if (i >= 0) {
        ui->baudRateBox->setCurrentIndex(i);
        return;
    }
    // A later Apply keeps an unlisted rate rather than a stale item.
    ui->baudRateBox->setCurrentIndex(baudRateNames.size());
    // Must follow the selection of "Custom": that makes the box editable and clears its text,
    // which would wipe a rate written earlier.
    ui->baudRateBox->setEditText(QString::number(rate));
}
