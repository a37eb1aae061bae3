#include "documentfill.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "qcodeeditor.h"
#include "qstylesyntaxhighlighter.h"

namespace {
// The first piece: a screenful and more, set when the editor shows.
const int firstPieceSize = 64 * 1024;
// One append of a slice (a few milliseconds of setting text).
const int pieceSize = 16 * 1024;
// A slice of the event loop's time.
const qint64 sliceMs = 8;
} // namespace

DocumentFill::DocumentFill(QPlainTextEdit* editor, QStyleSyntaxHighlighter* highlighter, std::function<void()> done)
    : editor(editor), highlighter(highlighter), done(std::move(done))
{
    slices.setInterval(0);
    QObject::connect(&slices, &QTimer::timeout, [this] { fillFor(sliceMs); });
}

int DocumentFill::pieceEnd(int size) const
{
    if (size < 0 || text.size() - filled <= size)
        return text.size();
    // Whole lines: a line end is never parted from the character before it,
    // and the document takes the same text as from one setting.
    const int lineEnd = text.indexOf(QLatin1Char('\n'), filled + size - 1);
    return lineEnd < 0 ? text.size() : lineEnd + 1;
}

void DocumentFill::start(const QString& whole)
{
    text = whole;
    filled = 0;
    running = true;
    // The gutter takes its width for the whole text now: widened as the
    // lines come in, it would lay out every line already in again.
    if (auto* code = qobject_cast<QCodeEditor*>(editor))
        code->setLinesComing(text.count(QLatin1Char('\n')) + 1);
    // A large text read again into the document: the one it replaces goes
    // in slices first (freed at once, 24 MB held the window for seconds).
    clearing = editor->document()->characterCount() > firstPieceSize;
    if (clearing) {
        // With its history off, the document would copy the text it keeps
        // at every few pieces removed; the history is emptied each slice
        // instead, and the text removed goes with the first piece's setting.
        editor->document()->setUndoRedoEnabled(true);
        slices.start();
        return;
    }
    putFirstPiece();
}

void DocumentFill::putFirstPiece()
{
    filled = pieceEnd(firstPieceSize);
    const auto first = [this] { editor->setPlainText(filled == text.size() ? text : text.left(filled)); };
    if (highlighter) {
        highlighter->fillUnreached(first);
        highlighter->highlightSlice();   // the lines on show are coloured at once
    } else {
        first();
    }
    if (filled >= text.size()) {
        finish();
        return;
    }
    // The history starts at the whole text: no piece is a step to undo.
    editor->document()->setUndoRedoEnabled(false);
    slices.start();
}

void DocumentFill::complete()
{
    if (running)
        fillFor(-1);
}

void DocumentFill::drop()
{
    if (!running)
        return;
    running = false;
    clearing = false;
    slices.stop();
    text = QString();
    editor->document()->setUndoRedoEnabled(true);
    if (auto* code = qobject_cast<QCodeEditor*>(editor))
        code->setLinesComing(0);
}

void DocumentFill::clearFor(qint64 budgetMs)
{
    QTextDocument* doc = editor->document();
    QElapsedTimer clock;
    clock.start();
    int from = 0;
    const auto remove = [&] {
        do {
            // Whole lines of about a piece from the end: the block the cut
            // starts stays, empty, as the document's last.
            from = doc->findBlock(qMax(0, doc->characterCount() - 1 - pieceSize)).position();
            QTextCursor tail(doc);
            tail.setPosition(from);
            tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            tail.removeSelectedText();
        } while (from > 0 && clock.elapsed() < budgetMs);
    };
    if (highlighter)
        highlighter->fillUnreached(remove, qMax(0, doc->blockCount() - 1));
    else
        remove();
    doc->clearUndoRedoStacks();
    doc->setModified(false);
    clearing = from > 0;
}

void DocumentFill::fillFor(qint64 budgetMs)
{
    if (running && clearing) {
        // All at once: the first piece's setting frees the rest.
        if (budgetMs >= 0)
            clearFor(budgetMs);
        clearing = clearing && budgetMs >= 0;
        if (!clearing)
            putFirstPiece();
        if (budgetMs >= 0)
            return;
    }
    if (!running)
        return;
    QTextDocument* doc = editor->document();
    QElapsedTimer clock;
    clock.start();
    const auto append = [&] {
        QTextCursor end(doc);
        end.movePosition(QTextCursor::End);
        do {
            const int to = pieceEnd(budgetMs < 0 ? -1 : pieceSize);
            // The document copies the piece: no copy of its own is made.
            end.insertText(QString::fromRawData(text.constData() + filled, to - filled));
            filled = to;
        } while (filled < text.size() && clock.elapsed() < budgetMs);
    };
    if (highlighter)
        highlighter->fillUnreached(append, doc->blockCount() - 1);
    else
        append();
    doc->setModified(false);
    if (filled >= text.size())
        finish();
}

void DocumentFill::finish()
{
    running = false;
    slices.stop();
    text = QString();
    if (auto* code = qobject_cast<QCodeEditor*>(editor))
        code->setLinesComing(0);
    QTextDocument* doc = editor->document();
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    done();
}
