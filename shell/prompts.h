#ifndef PROMPTS_H
#define PROMPTS_H

// Every modal message box and file dialog of the program goes through here.
// The program shows the real QMessageBox / QFileDialog; a test installs a
// PromptRecorder, which records each prompt and answers it at once.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

struct PromptRecord
{
    enum Kind { Box, OpenFile, SaveFile, Directory, Text };
    Kind kind = Box;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    QString title;            // box title or dialog caption
    QString text;             // box text, or the dialog's start folder / input label
    QString informativeText;
    QString detailedText;
    QString filter;           // file dialogs
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

class PromptAnswerer
{
public:
    virtual ~PromptAnswerer() = default;
    // Box: a QMessageBox::StandardButton; dialogs: the chosen path or text
    // (an empty string is a cancel).
    virtual QVariant answer(const PromptRecord& prompt) = 0;
};

namespace Prompts {

// Install (or with nullptr remove) the answerer that stands in for the user.
void setAnswerer(PromptAnswerer* answerer);
PromptAnswerer* answerer();

// A message box; returns the button pressed.
QMessageBox::StandardButton box(const PromptRecord& prompt);
// Runs a box made by the caller (one that something else may close while it
// shows); with an answerer installed it is recorded and answered instead.
QMessageBox::StandardButton run(QMessageBox* box);
QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// "Save Changes": "The following files have been modified." with the file
// names and the question to save them: Save, Discard or Cancel.
QMessageBox::StandardButton askToSaveChanges(QWidget* parent, const QStringList& files);

// File dialogs; an empty result means cancelled.
QString openFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                     const QString& filter = QString());
QString saveFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                     const QString& filter = QString());
QString existingDirectory(QWidget* parent, const QString& caption, const QString& dir = QString());
// A one-line text input; *ok is false when cancelled.
QString text(QWidget* parent, const QString& title, const QString& label, const QString& value, bool* ok);

} // namespace Prompts

// Test stand-in: records every prompt and answers from a queue. With the queue
// empty a box answers its default button (else its first button) and a dialog
// answers an empty string (cancel).
class PromptRecorder : public PromptAnswerer
{
public:
    PromptRecorder();
    ~PromptRecorder() override;
    QVariant answer(const PromptRecord& prompt) override;

    QList<PromptRecord> records;
    QList<QVariant> answers;

    QStringList titles() const;
    QStringList texts() const;
    void clear() { records.clear(); answers.clear(); }

private:
    PromptAnswerer* previous;
};

#endif // PROMPTS_H
