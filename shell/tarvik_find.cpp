/*
 * Finds and replaces text in the current editor, searches the open files, and jumps to a symbol's
 * definition. The buttons, the Return key and the menu commands all end in findInEditor, where 1
 * means forward and -1 backward. The search over the open files gathers one report from the
 * editors and shows it in its own pane.
 */
#include "tarvik.h"

#include "kteditor.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTextBrowser>

void Tarvik::findInEditor(int direction)
{
    const QString text = ui->findEdit->text().trimmed();
    if (text.isEmpty())
        return;
    // An empty replacement stands for a plain search, so the text is changed only when the button
    // is checked and the field holds more than blanks.
    const QString replacement = ui->replaceButton->isChecked() ? ui->replaceEdit->text().trimmed() : QString();
    KTEditor* editor = currentEditor();
    if (!editor)
        return;
    if (replacement.isEmpty())
        editor->find(text, direction);
    else
        editor->replace(text, replacement, direction);
}

void Tarvik::on_findEdit_returnPressed() { findInEditor(1); }

void Tarvik::on_replaceEdit_returnPressed() { findInEditor(1); }

void Tarvik::on_findNextButton_clicked() { findInEditor(1); }

void Tarvik::on_findPrevButton_clicked() { findInEditor(-1); }

void Tarvik::findFromMenu(int direction)
{
    ui->findWindow->show();
    // A radio button refuses to be unchecked while it is auto-exclusive.
    QRadioButton* replace = ui->replaceButton;
    const bool exclusive = replace->autoExclusive();
    replace->setAutoExclusive(false);
    // With the button off findInEditor takes no replacement, so a find from the menu leaves the
    // text unchanged.
    replace->setChecked(false);
    replace->setAutoExclusive(exclusive);
    findInEditor(direction);
}

void Tarvik::on_actionFind_Word_triggered() { findFromMenu(1); }

void Tarvik::on_actionFind_Next_triggered() { findFromMenu(1); }

void Tarvik::on_actionFind_Previous_triggered() { findFromMenu(-1); }

void Tarvik::on_searchLineEdit_returnPressed()
{
    const QString text = ui->searchLineEdit->text();
    if (text.isEmpty())
        return;
    QString report;
    for (KTEditor* editor : qAsConst(editors))
        report += editor->findText(text);
    // The pane holds the latest search, under a heading that names it.
    QString heading = "Search for \"" + text + "\"";
    if (editors.isEmpty())
        heading += ": no file is open";
    else if (report.isEmpty())
        heading += ": not found in the open files";
    else
        heading += ":";
    ui->searchBrowser->setPlainText(heading + "\n" + report);
    ui->searchLineEdit->clear();
}

void Tarvik::gotoSymbol(QString name)
{
    if (!project)
        return;
    // This lookup first reads listed files still to be loaded, so it can find symbols in files
    // without a tab so far.
    KTEditor* editor = symbolEditor(name);
    if (!editor)
        return;
    const int line = editor->symbolLine(name);
    // Lines count from 1 here; with a lower number the cursor stays put and the editor is still
    // shown.
    if (line >= 1)
        editor->gotoLine(line);
    showEditor(editor);
}
