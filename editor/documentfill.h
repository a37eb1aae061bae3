#ifndef DOCUMENTFILL_H
#define DOCUMENTFILL_H

#include <QString>
#include <QTimer>

#include <functional>

class QPlainTextEdit;
class QStyleSyntaxHighlighter;

// Puts a large text into an editor's document a slice at a time in turns of
// the event loop: a first piece at once, the rest appended at the end of the
// document, whole lines at a time. A large text the document holds (a file
// read again) goes first, whole lines at a time from its end, uncoloured.
// The fill is no step of the undo history and leaves the document
// unmodified; the highlighter (attached in slices) colours what comes in with
// its own slices.
class DocumentFill
{
public:
    // done is called once the whole text is in (not after drop()).
    DocumentFill(QPlainTextEdit* editor, QStyleSyntaxHighlighter* highlighter, std::function<void()> done);

    // Sets the first piece of text now (after the document's old text has
    // gone, when that is large); the rest follows in later turns.
    void start(const QString& text);
    bool isRunning() const { return running; }
    // Puts the rest in at once.
    void complete();
    // Ends the fill where it is (the document is about to be given another
    // text); done is not called.
    void drop();

private:
    // Appends pieces for about budgetMs (-1: the rest in one piece).
    void fillFor(qint64 budgetMs);
    // Removes the document's old text from its end for about budgetMs.
    void clearFor(qint64 budgetMs);
    void putFirstPiece();
    // Where a piece of about size characters from filled ends: after the end
    // of the line it reaches, or at the end of the text.
    int pieceEnd(int size) const;
    void finish();

    QPlainTextEdit* editor;
    QStyleSyntaxHighlighter* highlighter;
    std::function<void()> done;
    QTimer slices;
    QString text;
    int filled = 0;      // characters of text in the document
    bool running = false;
    bool clearing = false;   // the document's old text is still going
};

#endif // DOCUMENTFILL_H
