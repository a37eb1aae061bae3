#ifndef STATEMENTSPLITTER_H
#define STATEMENTSPLITTER_H

#include <QString>
#include <QStringList>
#include <QVector>

// Turns a source file's lines into normalised statement lines: comments
// removed, continued lines joined, spacing normalised, one statement,
// declaration, preprocessor line or whole struct/union/enum typedef per entry.
// The project's include scan and the declaration parsers read this format.
namespace StatementSplitter {

// Removes one comment (or part of one) from the line; true when the line may
// hold another. inBlock carries an open block comment from line to line.
bool stripComments(QString& line, bool& inBlock);

// The statement lines of the source lines; an unterminated typedef block adds
// its message to errors. lineNumbers receives the 1-based source line on which
// each statement begins.
QStringList split(const QStringList& sourceLines, QStringList* errors = nullptr,
                  QVector<int>* lineNumbers = nullptr);
// The same of lines handed over: each is let go as its statement is made.
QStringList split(QStringList&& sourceLines, QStringList* errors = nullptr, QVector<int>* lineNumbers = nullptr);

} // namespace StatementSplitter

#endif // STATEMENTSPLITTER_H
