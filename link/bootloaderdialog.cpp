/*
 * Collects the MAC address, load address, program file and load speed for a program load and hands
 * them to the main window in one call. The constructor builds the widgets and wires the buttons;
 * the setters fill, show or hide the rows. The speed list carries each rate as item data, so
 * lookups go by number and not by the text shown. OK checks only the address, then hides the
 * dialog and calls the window given to setMainWindow().
 */
#include "bootloaderdialog.h"

#include "globals.h"
#include "prompts.h"
#include "tarvik.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

bootloaderDialog::bootloaderDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Load Program");
    macLabel = new QLabel("MAC ADDRESS: ", this);
    addressLabel = new QLabel("load address: ", this);
    programLabel = new QLabel("program: ", this);
    speedLabel = new QLabel("Load Speed: ", this);
    macEdit = new QLineEdit(this);
    addressEdit = new QLineEdit(this);
    programEdit = new QLineEdit(this);
    speedBox = new QComboBox(this);
    browseButton = new QPushButton("browser", this);
    okButton = new QPushButton("OK", this);
    cancelButton = new QPushButton("CANCEL", this);
    halvoBox = new QCheckBox("Load to Halvo", this);

    // Passing the dialog as parent installs this as its layout; the rows get no parent because
    // addLayout() takes them over.
    mainLayout = new QVBoxLayout(this);
    for (QHBoxLayout*& row : rowLayouts) {
        row = new QHBoxLayout();
        mainLayout->addLayout(row);
    }
    rowLayouts[0]->addWidget(macLabel);
    rowLayouts[0]->addWidget(macEdit);
    rowLayouts[1]->addWidget(addressLabel);
    rowLayouts[1]->addWidget(addressEdit);
    rowLayouts[2]->addWidget(programLabel);
    rowLayouts[2]->addWidget(programEdit);
    rowLayouts[2]->addWidget(browseButton);
    rowLayouts[3]->addWidget(speedLabel);
    rowLayouts[3]->addWidget(speedBox);
    rowLayouts[4]->addWidget(halvoBox);
    rowLayouts[5]->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    rowLayouts[5]->addWidget(okButton);
    rowLayouts[5]->addWidget(cancelButton);

    // Names and values pair up by index, so baudRateValues needs an entry for each name.
    for (int i = 0; i < baudRateNames.size(); ++i)
        speedBox->addItem(baudRateNames[i], baudRateValues[i]);
    // Adding the first item to an empty combo box selects it; an index past the end undoes that,
    // and selectedSpeed() then falls back to 19200.
    speedBox->setCurrentIndex(speedBox->count());  // nothing selected

    connect(browseButton, SIGNAL(clicked(bool)), this, SLOT(getProgName()));
    connect(cancelButton, SIGNAL(clicked(bool)), this, SLOT(hide()));
    connect(okButton, SIGNAL(clicked(bool)), this, SLOT(bootload()));
}

bootloaderDialog::~bootloaderDialog() = default;

void bootloaderDialog::setMainWindow(Tarvik* window)
{
    mainWindow = window;
}

void bootloaderDialog::setLoadTarget(QString address, QString program)
{
    addressEdit->setText(address);
    programEdit->setText(program);
}

void bootloaderDialog::setMacAddress(QString mac)
{
    macEdit->setText(mac);
}

void bootloaderDialog::showMacAddress(bool show)
{
    macLabel->setVisible(show);
    macEdit->setVisible(show);
}

void bootloaderDialog::showLoadSpeed(bool show)
{
    speedLabel->setVisible(show);
    speedBox->setVisible(show);
}

bool bootloaderDialog::isLoadToHalvo()
{
    return halvoBox->isChecked();
}

void bootloaderDialog::setLoadSpeed(int baud)
{
    const int i = speedBox->findData(baud);
    if (i >= 0)
        speedBox->setCurrentIndex(i);
}

void bootloaderDialog::offerLoadSpeeds(const QVector<int>& rates, int preferred)
{
    // Read before clear() drops the entries. With no selection it is 0 and not selectedSpeed()'s
    // 19200, so that fallback does not count as a choice: for rates 9600 and 19200 with 9600
    // preferred, 9600 is kept.
    const int chosen = speedBox->currentIndex() >= 0 ? selectedSpeed() : 0;
    speedBox->clear();
    for (int rate : rates)
        speedBox->addItem(QString::number(rate), rate);
    const int keep = rates.contains(chosen) ? chosen : rates.contains(preferred) ? preferred : rates.value(0);
    // An empty list makes keep 0, which findData() does not find, so the index becomes -1 and
    // nothing is selected.
    speedBox->setCurrentIndex(speedBox->findData(keep));
}

QVector<int> bootloaderDialog::offeredSpeeds() const
{
    QVector<int> rates;
    for (int i = 0; i < speedBox->count(); ++i)
        rates << speedBox->itemData(i).toInt();
    return rates;
}

void bootloaderDialog::getProgName()
{
    programEdit->setText(Prompts::openFileName(this, QString(), QString(), QString()));
}

int bootloaderDialog::selectedSpeed() const
{
    const int i = speedBox->currentIndex();
    return i >= 0 ? speedBox->itemData(i).toInt() : 19200;
}

void bootloaderDialog::bootload()
{
    const QString address = addressEdit->text();
    // The address becomes the project's and goes to the MCU as it stands.
    if (!Tarvik::isWireAddress(address)) {
        Prompts::warning(this, "Load Program", "The load address \"" + address
                                                   + "\" is not accepted, use 1 to 8 hexadecimal digits");
        // Leaves the dialog open with its text, so the address can be corrected.
        return;
    }
    // Hiding keeps the widgets and their contents for the next time; with no window set, this is
    // all that OK does.
    hide();
    const QString mac = macEdit->text();
    const QString program = programEdit->text();
    const int speed = selectedSpeed();
    if (!mainWindow)
        return;
    mainWindow->loadFromDialog(mac, address, program, speed);
}
