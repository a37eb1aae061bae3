#ifndef TOOLOUTPUT_H
#define TOOLOUTPUT_H

// One output stream of a tool run, kept to a bound: the last part of it, a
// line saying how much was left out before that, and the left-out lines that
// report an error. Whether the stream reports an error is judged on all of
// it as it arrives, so no bound hides a failure.

#include <QByteArray>
#include <QVector>

class ToolOutput
{
public:
    // The last part kept: up to keepBytes (whole lines where lines are shorter).
    static constexpr int DefaultKeep = 256 * 1024;
    // Left-out error lines shown: at most this many, each cut to errorLineBytes.
    static constexpr int MaxErrorLines = 20;
    static constexpr int ErrorLineBytes = 1000;
    // A line is kept up to this; the rest of it is left out with a note.
    static constexpr int LineBytes = 4000;

    explicit ToolOutput(int keepBytes = DefaultKeep) : keep(keepBytes) {}

    void append(const QByteArray& data);
    void clear();
    bool isEmpty() const { return total == 0; }
    // True once a line reporting an error (BuildCommands::errorOutputFails) came.
    bool reportsError() const { return failed; }
    // The kept text; when something was left out, it begins with a line that
    // says how much, followed by the left-out error lines.
    QByteArray text() const;
    // text() for the output pane: every byte taken (a NUL or a byte that is
    // no UTF-8 shows as U+FFFD), nothing after it hidden.
    QString shown() const;
    static QString decoded(const QByteArray& bytes);
    // The stream's first line that is not blank, up to ErrorLineBytes.
    QByteArray firstLine() const { return first; }
    qint64 size() const { return total; }

private:
    void dropFront(int bytes);
    void keepCut(const QByteArray& data);

    int keep;
    QByteArray kept;
    QByteArray carry;   // the stream's last bytes: a marker cut between two pieces is seen whole
    QByteArray first;
    bool firstDone = false;
    bool failed = false;
    qint64 total = 0;
    qint64 column = 0;    // bytes of the stream's last line so far
    qint64 lineCut = 0;   // of them, left out
    QByteArray lineRecent;  // the line's last bytes before what is left out of it
    QByteArray lineError;   // where a left-out part of the line reports an error
    qint64 droppedBytes = 0;
    qint64 droppedLines = 0;
    QVector<QByteArray> droppedErrors;
    qint64 droppedErrorCount = 0;
};

#endif // TOOLOUTPUT_H
