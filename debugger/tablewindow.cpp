#include "tablewindow.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

tableWindow::tableWindow(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QPixmap blank(1, 1);
    blank.fill(Qt::transparent);
    setWindowIcon(QIcon(blank));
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
}

void tableWindow::setMainWindow(Tarvik* tarvik)
{
    mainWindow = tarvik;
}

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

void tableWindow::setRowCount(int n)
{
    if (table)
        table->setRowCount(n);
}

void tableWindow::setHeaderText(int column, QString text)
{
    QTableWidgetItem* item = table->horizontalHeaderItem(column);
    if (!item) {
        item = new QTableWidgetItem();
        table->setHorizontalHeaderItem(column, item);
    }
    item->setText(text);
}
