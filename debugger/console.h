#ifndef CONSOLE_H
#define CONSOLE_H

#include <QPlainTextEdit>

// The terminal pane: shows the MCU's UART text and sends typed keys to it.
class Console : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit Console(QWidget* parent = nullptr);

    // Appends data up to its first NUL; with showHex and any byte outside
    // '!'..'~', also "  < " + every byte in hex + ">  ".
    void putData(QByteArray data, bool showHex);
    void setLocalEchoEnabled(bool on);
    bool isLocalEchoEnabled() const { return localEchoEnabled; }

signals:
    void getData(QByteArray data);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    bool localEchoEnabled = false;
    // The last text shown ended with a CR.
    bool afterCR = false;
};

#endif // CONSOLE_H
