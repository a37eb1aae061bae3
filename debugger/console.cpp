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
    insertPlainText(QString::fromUtf8(nul < 0 ? data : data.left(nul)));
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
    if (localEchoEnabled)
        QPlainTextEdit::keyPressEvent(e);
    emit getData(e->text().toLocal8Bit());
}
