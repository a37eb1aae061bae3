#ifndef HELPMENU_H
#define HELPMENU_H

#include <QMainWindow>

class QWebView;

// A browser window showing one HTML page (the user guide, an example's guide).
class helpMenu : public QMainWindow
{
    Q_OBJECT
public:
    explicit helpMenu(QWidget* parent = nullptr);
    ~helpMenu() override;

    // Loads the page into the web view; the caller shows the window.
    void load(QString url);

    QWebView* webView;
};

#endif // HELPMENU_H
