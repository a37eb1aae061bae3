#include "console.h"

#include <QKeyEvent>
#include <QScrollBar>

Console::Console(QWidget* parent) : QPlainTextEdit(parent)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, Qt::green);
    setPalette(p);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    document()->setMaximumBlockCount(10000);
}

void Console::putData(QByteArray data, bool showHex)
{
    if (data.isEmpty())
        return;
    const int nul = data.indexOf('\0');
    QByteArray text = nul < 0 ? data : data.left(nul);
    // A CR LF split over two pieces is one line break, as it is within one.
    if (afterCR && text.startsWith('\n')) {
        text.remove(0, 1);
        afterCR = false;
    }
    if (!text.isEmpty()) {
        insertPlainText(QString::fromUtf8(text));
        afterCR = text.endsWith('\r');
    }
    if (showHex) {
        bool unprintable = false;
        for (char c : data) {
            const uchar b = uchar(c);
            if (b < 0x21 || b > 0x7e) {
                unprintable = true;
                break;
            }
        }
        if (unprintable) {
            QString hex = "  < ";
            for (char c : data)
                hex += QString::number(uchar(c), 16) + " ";
            hex += ">  ";
            insertPlainText(hex);
            afterCR = false;
        }
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void Console::setLocalEchoEnabled(bool on)
{
    localEchoEnabled = on;
}

void Console::mousePressEvent(QMouseEvent*)
{
    setFocus();
}

void Console::mouseDoubleClickEvent(QMouseEvent*) {}

void Console::contextMenuEvent(QContextMenuEvent*) {}

void Console::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return;
    default:
        break;
    }
    if (localEchoEnabled) {
        QPlainTextEdit::keyPressEvent(e);
        afterCR = false;
    }
    emit getData(e->text().toLocal8Bit());
}
