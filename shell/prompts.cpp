/*
 * Sends each modal prompt either to Qt's own dialogs or to an installed answerer that stands in
 * for the user. The functions pack their arguments into a PromptRecord and look at one shared
 * pointer, currentAnswerer: null shows the real dialog and blocks until it closes, anything else
 * gets the record and replies at once with a QVariant. PromptRecorder is such an answerer; it puts
 * itself in place while it lives and restores the one before it when it goes.
 */
#include "prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

namespace {
// Not owned: nothing here deletes it, so an answerer must be removed before it dies. It has no
// lock, which suits prompts shown from the GUI thread.
PromptAnswerer* currentAnswerer = nullptr;

// Walks the button bits from the lowest up, so "first" means the enum's order, not the order on
// screen. Yes|No gives Yes, and Save|Discard|Cancel gives Save. A set without a standard button
// gives Ok.
QMessageBox::StandardButton firstButton(QMessageBox::StandardButtons buttons)
{
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (buttons & bit)
            return QMessageBox::StandardButton(bit);
    return QMessageBox::Ok;
}

// The record's kind stays at its default, Box, and its informative and detailed texts stay empty.
QMessageBox::StandardButton simpleBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton)
{
    PromptRecord p;
    p.icon = icon;
    p.parent = parent;
    p.title = title;
    p.text = text;
    p.buttons = buttons;
    p.defaultButton = defaultButton;
    return Prompts::box(p);
}

// Serves the three file kinds only: the default branch opens a folder chooser, so a Box or Text
// kind must not be passed. An invalid QVariant from the answerer becomes an empty string, which
// callers read as a cancel.
QString dialog(PromptRecord::Kind kind, QWidget* parent, const QString& caption, const QString& dir,
               const QString& filter)
{
    PromptRecord p;
    p.kind = kind;
    p.parent = parent;
    p.title = caption;
    p.text = dir;
    p.filter = filter;
    if (currentAnswerer)
        return currentAnswerer->answer(p).toString();
    switch (kind) {
    case PromptRecord::OpenFile:
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    case PromptRecord::SaveFile:
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    default:
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    }
}
} // namespace

namespace Prompts {

void setAnswerer(PromptAnswerer* answerer) { currentAnswerer = answerer; }
PromptAnswerer* answerer() { return currentAnswerer; }

QMessageBox::StandardButton box(const PromptRecord& prompt)
{
    // The answer travels as an int; one that does not convert becomes 0, which is NoButton.
    if (currentAnswerer)
        return QMessageBox::StandardButton(currentAnswerer->answer(prompt).toInt());
    QMessageBox box(prompt.icon, prompt.title, prompt.text, prompt.buttons, prompt.parent);
    if (!prompt.informativeText.isEmpty())
        box.setInformativeText(prompt.informativeText);
    if (!prompt.detailedText.isEmpty())
        box.setDetailedText(prompt.detailedText);
    // With NoButton the choice of a default is left to QMessageBox.
    if (prompt.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(prompt.defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

// The box stays the caller's in both cases. With an answerer it is never shown; its properties are
// read back into a record instead.
QMessageBox::StandardButton run(QMessageBox* box)
{
    if (!currentAnswerer)
        return QMessageBox::StandardButton(box->exec());
    PromptRecord p;
    p.icon = box->icon();
    p.parent = box->parentWidget();
    p.title = box->windowTitle();
    p.text = box->text();
    p.buttons = box->standardButtons();
    // defaultButton() is null when none was set, and standardButton() needs a real button to map
    // back to the enum.
    p.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
    return QMessageBox::StandardButton(currentAnswerer->answer(p).toInt());
}

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return simpleBox(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return simpleBox(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return simpleBox(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return simpleBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

// For a.c and b.c the informative text is "a.c", "b.c" and the question, each on its own line.
QMessageBox::StandardButton askToSaveChanges(QWidget* parent, const QStringList& files)
{
    PromptRecord prompt;
    prompt.parent = parent;
    prompt.title = "Save Changes";
    prompt.text = "The following files have been modified.";
    for (const QString& f : files)
        prompt.informativeText += f + "\n";
    prompt.informativeText += "Do you want to save your changes?";
    prompt.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    prompt.defaultButton = QMessageBox::Save;
    return box(prompt);
}

QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return dialog(PromptRecord::OpenFile, parent, caption, dir, filter);
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return dialog(PromptRecord::SaveFile, parent, caption, dir, filter);
}

QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return dialog(PromptRecord::Directory, parent, caption, dir, QString());
}

// With an answerer an empty answer counts as a cancel. In the real dialog OK on an empty line also
// returns an empty string, but with *ok true, so callers should test ok and not the text.
QString text(QWidget* parent, const QString& title, const QString& label, const QString& value, bool* ok)
{
    if (currentAnswerer) {
        PromptRecord p;
        p.kind = PromptRecord::Text;
        p.parent = parent;
        p.title = title;
        p.text = label;
        const QString answer = currentAnswerer->answer(p).toString();
        if (ok)
            *ok = !answer.isEmpty();
        return answer;
    }
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, value, ok);
}

} // namespace Prompts

// The previous answerer is read before this one replaces it, so recorders nest. They must end in
// reverse order: with A and then B made, B's end puts A back.
PromptRecorder::PromptRecorder() : previous(Prompts::answerer()) { Prompts::setAnswerer(this); }

PromptRecorder::~PromptRecorder() { Prompts::setAnswerer(previous); }

// The prompt is recorded first, so it is kept however it is answered.
QVariant PromptRecorder::answer(const PromptRecord& prompt)
{
    records.append(prompt);
    // Answers are taken in order whatever the prompt's kind, so a queue must match the sequence of
    // prompts: a path queued where a box comes first would be used up by the box.
    if (!answers.isEmpty())
        return answers.takeFirst();
    if (prompt.kind != PromptRecord::Box)
        return QString();
    // Stored as an int because the box functions read the answer with toInt().
    if (prompt.defaultButton != QMessageBox::NoButton)
        return int(prompt.defaultButton);
    return int(firstButton(prompt.buttons));
}

QStringList PromptRecorder::titles() const
{
    QStringList out;
    for (const PromptRecord& r : records)
        out << r.title;
    return out;
}

// For file dialogs these are the start folders, and for text inputs the labels, in the order
// asked.
QStringList PromptRecorder::texts() const
{
    QStringList out;
    for (const PromptRecord& r : records)
        out << r.text;
    return out;
}
