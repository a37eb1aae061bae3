#include "tooloutput.h"

#include "buildcommands.h"

namespace {

// Longer than the longest error marker.
const int CarryBytes = 32;

QByteArray sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QByteArray::number(bytes) + " bytes";
    if (bytes < (1 << 20))
        return QByteArray::number(double(bytes) / 1024, 'f', 1) + " KB";
    return QByteArray::number(double(bytes) / (1 << 20), 'f', 1) + " MB";
}

// Shown of a cut line before the error it reports.
const int ErrorContext = 120;

QByteArray lineCutNote(qint64 bytes, const QByteArray& error)
{
    return " [... " + sizeText(bytes) + " more of this line left out"
           + (error.isEmpty() ? QByteArray() : "; the error in it: " + error) + "]";
}

// Where a line reports an error (BuildCommands::errorOutputFails): the
// earliest marker's place from from on, -1 for none.
int errorAt(const QByteArray& line, int from = 0)
{
    int at = -1;
    for (const char* marker : {" error:", " undefined reference", "cannot find -l"}) {
        const int found = line.indexOf(marker, from);
        if (found >= 0 && (at < 0 || found < at))
            at = found;
    }
    return at;
}

// A line cut to bytes, its error marker kept inside.
QByteArray errorExcerpt(const QByteArray& line, int bytes)
{
    const int at = errorAt(line);
    // Copied: the line may be a view of bytes about to go.
    if (line.size() <= bytes || at < 0 || at + CarryBytes <= bytes)
        return QByteArray(line.constData(), qMin(line.size(), bytes));
    const int from = qMax(0, at - ErrorContext);
    return "[...]" + QByteArray(line.constData() + from, qMin(line.size() - from, bytes));
}

} // namespace

void ToolOutput::append(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    total += data.size();
    if (!failed)
        failed = BuildCommands::errorOutputFails(carry + data);
    carry = (carry + data.right(CarryBytes)).right(CarryBytes);
    for (int from = 0; !firstDone && from < data.size();) {
        const int end = data.indexOf('\n', from);
        first += data.mid(from, (end < 0 ? data.size() : end) - from);
        if (first.size() >= ErrorLineBytes) {
            first.truncate(ErrorLineBytes);
            firstDone = true;
        } else if (end < 0) {
            break;   // the line goes on in the next piece
        } else if (first.trimmed().isEmpty()) {
            first.clear();
        } else {
            firstDone = true;
        }
        from = end + 1;
    }
    keepCut(data);
    // Cut when twice the bound is held: each byte is moved a few times at most.
    if (kept.size() > 2 * keep)
        dropFront(kept.size() - keep);
}

void ToolOutput::keepCut(const QByteArray& data)
{
    int copied = 0;  // data before this is kept or left out
    for (int from = 0; from < data.size();) {
        const int end = data.indexOf('\n', from);
        const int stop = end < 0 ? data.size() : end;
        const qint64 room = qMax<qint64>(0, LineBytes - column);
        if (stop - from > room) {
            kept.append(data.constData() + copied, int(from + room - copied));
            // The left-out part is looked at with the bytes before it, so
            // that an error marker cut by the bound is seen whole.
            const QByteArray leftOut = QByteArray::fromRawData(data.constData() + from + room, int(stop - from - room));
            if (lineError.isEmpty()) {
                const QByteArray seen = lineRecent + data.mid(from, int(room)) + leftOut;
                const int at = errorAt(seen, qMax(0, seen.size() - leftOut.size() - CarryBytes + 1));
                if (at >= 0)
                    lineError = seen.mid(qMax(0, at - ErrorContext), ErrorLineBytes);
            } else if (lineError.size() < ErrorLineBytes) {
                lineError += leftOut.left(ErrorLineBytes - lineError.size());
            }
            lineCut += stop - from - room;
            copied = stop;
        }
        lineRecent = (lineRecent + data.mid(from, stop - from).right(ErrorContext + CarryBytes))
                         .right(ErrorContext + CarryBytes);
        column += stop - from;
        if (end < 0)
            break;
        if (lineCut > 0) {
            kept += lineCutNote(lineCut, lineError);
            lineCut = 0;
        }
        lineError.clear();
        lineRecent.clear();
        column = 0;
        from = end + 1;
    }
    kept.append(data.constData() + copied, data.size() - copied);
}

void ToolOutput::dropFront(int bytes)
{
    // At a line start where one is near, so that the kept part begins with a whole line.
    const int lineEnd = kept.indexOf('\n', bytes - 1);
    if (lineEnd >= 0 && lineEnd - bytes < keep / 2)
        bytes = lineEnd + 1;
    const QByteArray dropped = kept.left(bytes);
    droppedBytes += bytes;
    droppedLines += dropped.count('\n');
    // A line cut by the drop is judged whole, unless its kept rest shows its error.
    const int restEnd = kept.indexOf('\n', bytes);
    const QByteArray rest = bytes > 0 && kept.at(bytes - 1) != '\n'
        ? kept.mid(bytes, (restEnd < 0 ? kept.size() : restEnd) - bytes) : QByteArray();
    int from = 0;
    while (from < dropped.size()) {
        int end = dropped.indexOf('\n', from);
        if (end < 0)
            end = dropped.size();
        QByteArray line = QByteArray::fromRawData(dropped.constData() + from, end - from);
        if (end == dropped.size() && !rest.isEmpty() && !BuildCommands::errorOutputFails(rest))
            line = line + rest;
        if (BuildCommands::errorOutputFails(line)) {
            ++droppedErrorCount;
            if (droppedErrors.size() < MaxErrorLines)
                droppedErrors.append(errorExcerpt(line, ErrorLineBytes));
        }
        from = end + 1;
    }
    kept.remove(0, bytes);
}

void ToolOutput::clear()
{
    *this = ToolOutput(keep);
}

QByteArray ToolOutput::text() const
{
    if (kept.size() > keep) {
        ToolOutput cut = *this;
        cut.dropFront(kept.size() - keep);
        return cut.text();
    }
    if (lineCut > 0) {
        ToolOutput ended = *this;
        ended.kept += lineCutNote(lineCut, lineError);
        ended.lineCut = 0;
        return ended.text();
    }
    if (droppedBytes == 0)
        return kept;
    QByteArray out = "[... " + QByteArray::number(droppedLines) + " lines (" + sizeText(droppedBytes)
                     + ") of this output left out";
    if (droppedErrorCount > 0) {
        out += droppedErrorCount == 1 ? QByteArray("; the error line among them")
                                      : "; the " + QByteArray::number(droppedErrorCount) + " error lines among them";
        if (droppedErrorCount > droppedErrors.size())
            out += ", the first " + QByteArray::number(droppedErrors.size()) + " of them";
        out += ":]\n";
        for (const QByteArray& line : droppedErrors)
            out += line + "\n";
        out += "[... the output's last " + sizeText(kept.size()) + ":]\n";
    } else {
        out += " ...]\n";
    }
    return out + kept;
}

QString ToolOutput::decoded(const QByteArray& bytes)
{
    // A NUL would end the text where Qt takes the bytes as a C string.
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return text;
}

QString ToolOutput::shown() const
{
    return decoded(text());
}
