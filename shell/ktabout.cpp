/*
 * Lays out a text box above a right-aligned button, fills in the text once and connects the button
 * to a close() that merely hides the window, so the same object can be shown again.
 */
#include "ktabout.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QMenuBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTextBrowser>
#include <QVBoxLayout>

KTAbout::KTAbout(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("KTAbout");
    resize(400, 400);
    // The maximum equals the starting size, so the window can shrink but not grow.
    setMaximumSize(400, 400);
    setWindowIcon(QIcon(":/images/tarvik.png"));
    setWindowTitle("About Tarvik");

    auto* central = new QWidget(this);
    central->setObjectName("centralwidget");
    auto* verticalLayout = new QVBoxLayout(central);
    verticalLayout->setObjectName("verticalLayout");

    textBrowser = new QTextBrowser(central);
    textBrowser->setObjectName("textBrowser");
    textBrowser->setMaximumWidth(400);
    QFont font;
    font.setPointSize(10);
    font.setBold(true);
    textBrowser->setFont(font);
    verticalLayout->addWidget(textBrowser);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    const QMargins style = horizontalLayout->contentsMargins();
    horizontalLayout->setContentsMargins(20, 20, 40, style.bottom());
    // The expanding spacer takes the spare width and pushes the button to the right.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButton = new QPushButton("CLOSE", central);
    pushButton->setObjectName("pushButton");
    pushButton->setMaximumWidth(80);
    horizontalLayout->addWidget(pushButton);
    verticalLayout->addLayout(horizontalLayout);
    setCentralWidget(central);

    auto* menubar = new QMenuBar(this);
    menubar->setObjectName("menubar");
    menubar->setGeometry(0, 0, 400, 21);
    setMenuBar(menubar);
    auto* statusbar = new QStatusBar(this);
    statusbar->setObjectName("statusbar");
    setStatusBar(statusbar);

    // setText() replaces the contents, so it must come before the append() calls, which add
    // paragraphs below.
    textBrowser->setText("\n\nTarvik 1.0\n");
    textBrowser->append("\n\n Build on Oct. 19 2015\n");
    textBrowser->append("\nThis program is provided as is, without warranty of any kind.\n");
    connect(pushButton, &QPushButton::clicked, this, &KTAbout::close);
}

KTAbout::~KTAbout() = default;

// QWidget::close() is not virtual, so this version runs for the button and for calls through
// KTAbout; hide() sends no close event.
bool KTAbout::close()
{
    hide();
    return true;
}
