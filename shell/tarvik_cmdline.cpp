/*
 * Runs the commands typed into the line edit and lets the Up and Down keys walk through the
 * earlier ones. Return echoes, runs and records a line; the event filter then reads the same
 * history through a shared index.
 */
#include "tarvik.h"

#include "ktcommandline.h"

#include <QKeyEvent>
#include <QLineEdit>

void Tarvik::on_lineEdit_returnPressed()
{
    const QString line = ui->lineEdit->text();
    if (exchangeBusy("The command line"))
        return;  // the line stays for its turn
    McuExchange exchange(this, "the command " + line.section(' ', 0, 0, QString::SectionSkipEmpty));
    printOutput(line);
    commandLine->runCommand(line);
    commandHistory.append(line);
    // The index names the entry Up shows next. After three commands it is 2: Up shows entry 2 and
    // leaves 1, and past the oldest entry it rests at -1.
    commandHistoryIndex = commandHistory.size() - 1;
    ui->lineEdit->clear();
}

bool Tarvik::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != ui->lineEdit)
        return QMainWindow::eventFilter(watched, event);
    if (event->type() != QEvent::KeyPress)
        return false;

    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up) {
        // Show the entry at the index, then step back.
        if (commandHistoryIndex >= 0 && commandHistoryIndex < commandHistory.size()) {
            ui->lineEdit->setText(commandHistory.at(commandHistoryIndex));
            --commandHistoryIndex;
        }
        return true;
    }
    if (key == Qt::Key_Down) {
        // Step forward, then show.
        if (commandHistoryIndex < commandHistory.size() - 1) {
            ++commandHistoryIndex;
            ui->lineEdit->setText(commandHistory.at(commandHistoryIndex));
        }
        return true;
    }
    return false;
}
