/*
 * Builds a window whose centre is a single web view, blank until load() hands it a page.
 */
#include "helpmenu.h"

#include <QIcon>
#include <QMenuBar>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebView>

helpMenu::helpMenu(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("helpMenu");
    resize(800, 600);
    setWindowIcon(QIcon(":/images/tarvik.png"));
    setWindowTitle("User Guide");

    auto* central = new QWidget(this);
    central->setObjectName("centralwidget");
    // Giving central to the layout's constructor installs the layout there, so the view fills the
    // window.
    auto* verticalLayout = new QVBoxLayout(central);
    verticalLayout->setObjectName("verticalLayout");
    webView = new QWebView(central);
    webView->setObjectName("webView");
    webView->setUrl(QUrl("about:blank"));
    verticalLayout->addWidget(webView);
    setCentralWidget(central);

    auto* menubar = new QMenuBar(this);
    menubar->setObjectName("menubar");
    menubar->setGeometry(0, 0, 800, 21);
    setMenuBar(menubar);
    auto* statusbar = new QStatusBar(this);
    statusbar->setObjectName("statusbar");
    setStatusBar(statusbar);
}

helpMenu::~helpMenu() = default;

void helpMenu::load(QString url)
{
    // Tolerant parsing lets QUrl mend small slips, such as a bare space in a path, where strict
    // parsing would yield an invalid URL.
    webView->load(QUrl(url, QUrl::TolerantMode));
    webView->show();
}
