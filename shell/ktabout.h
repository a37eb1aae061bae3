#ifndef KTABOUT_H
#define KTABOUT_H

#include <QMainWindow>

class QTextBrowser;
class QPushButton;

// The "About Tarvik" window.
class KTAbout : public QMainWindow
{
    Q_OBJECT
public:
    explicit KTAbout(QWidget* parent = nullptr);
    ~KTAbout() override;

    QTextBrowser* textBrowser;
    QPushButton* pushButton;

public slots:
    bool close();  // hides the window; its text stays
};

#endif // KTABOUT_H
