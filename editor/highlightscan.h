#ifndef HIGHLIGHTSCAN_H
#define HIGHLIGHTSCAN_H

#include <QString>
#include <QVector>

// Hand-written scanners for the highlighter's simple built-in patterns. Each
// finds exactly the matches, left to right and without overlap, that the
// global match of its pattern (named beside it) finds, at a fraction of the
// cost of running the regular expression over every line.
namespace HighlightScan {

struct Span
{
    int start;
    int length;
    bool operator==(const Span& o) const { return start == o.start && length == o.length; }
};

void numbers(const QString& text, QVector<Span>& out);           // (\b(0b|0x){0,1}[\d.']+\b)
void strings(const QString& text, QVector<Span>& out);           // ("[^\n"]*")
void preprocessorWords(const QString& text, QVector<Span>& out); // (#[a-zA-Z_]+)
void lineComments(const QString& text, QVector<Span>& out);      // (//[^\n]*)

} // namespace HighlightScan

#endif // HIGHLIGHTSCAN_H
