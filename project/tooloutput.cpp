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

QByteArray lineCutNote(qint64 bytes)
{
    return " [... " + sizeText(bytes) + " more of this line left out]";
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
            lineCut += stop - from - room;
            copied = stop;
        }
        column += stop - from;
        if (end < 0)
            break;
        if (lineCut > 0) {
            kept += lineCutNote(lineCut);
            lineCut = 0;
        }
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
    int from = 0;
    while (from < dropped.size()) {
        int end = dropped.indexOf('\n', from);
        if (end < 0)
            end = dropped.size();
        const QByteArray line = QByteArray::fromRawData(dropped.constData() + from, end - from);
        if (BuildCommands::errorOutputFails(line)) {
            ++droppedErrorCount;
            if (droppedErrors.size() < MaxErrorLines)
                droppedErrors.append(QByteArray(line.constData(), qMin(line.size(), ErrorLineBytes)));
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
        ended.kept += lineCutNote(lineCut);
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
