#ifndef PACKEDLINES_H
#define PACKEDLINES_H

#include <QString>
#include <QStringList>
#include <QStringRef>
#include <QVector>

// Lines kept as places in a text rather than a QString each: a list of lines
// costs a block per line, more than twice their characters; this keeps
// eight bytes a line beside the text. A line lies in a text shared with
// another owner (a file's text, line ends made single, shared with the text
// shown) or, when it is not found there, in a text of its own.
class PackedLines
{
public:
    PackedLines() = default;
    // The lines of text, each "\n" and each "\r" ending one (a line reader's
    // lines once every "\r\n" is made "\n"); a final line end starts no
    // other line.
    // The text is shared, not copied.
    static PackedLines ofText(const QString& text);
    // The lines of a list. With source, a line that stands as it is in the
    // source line lineNumbers gives it (1-based) is kept as its place there;
    // the others are copied.
    static PackedLines ofList(const QStringList& lines, const PackedLines* source = nullptr,
                              const QVector<int>* lineNumbers = nullptr);

    int size() const { return spans.size(); }
    bool isEmpty() const { return spans.isEmpty(); }
    QStringRef at(int i) const
    {
        const Span& s = spans.at(i);
        return s.from < 0 ? shared.midRef(~s.from, s.length) : own.midRef(s.from, s.length);
    }
    QStringList toList() const;
    void clear();

private:
    struct Span
    {
        int from;     // in own; negative: ~from in shared
        int length;
    };
    QString shared;
    QString own;
    QVector<Span> spans;
};

#endif // PACKEDLINES_H
