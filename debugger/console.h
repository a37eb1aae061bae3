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
    // Off while the window waits on the MCU: typed keys go nowhere.
    void setInputEnabled(bool on) { inputEnabled = on; }
    bool isInputEnabled() const { return inputEnabled; }

    // A shown line longer than this goes on in the next line, so that a text
    // without line ends never makes one line that is laid out again and again.
    static constexpr int MaxLineLength = 1024;
    // The pane keeps its newest lines, at most this many.
    static constexpr int MaxLines = 10000;

signals:
    void getData(QByteArray data);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // The text with each line break as one LF.
    QByteArray lineBreaks(const QByteArray& text);
    // Inserts text (LF breaks only) at the cursor, breaking lines at MaxLineLength.
    void insertShown(const QString& text);

    bool localEchoEnabled = false;
    bool inputEnabled = true;
    // How the last text shown ended: 0 within a line, '\r' a CR that broke
    // the line (an LF next is its pair), '\n' at the start of a line.
    char lastBreak = 0;
};

#endif // CONSOLE_H
