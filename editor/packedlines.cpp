/*
 * Turns a text or a list of lines into spans, each an offset and a length in one of two strings.
 * ofText makes spans in the shared text alone, while ofList points into its source's text where a
 * line is found there and gathers the others in own.
 */
#include "packedlines.h"

namespace {
bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}
} // namespace

PackedLines PackedLines::ofText(const QString& text)
{
    PackedLines packed;
    if (text.isEmpty())
        return packed;
    packed.shared = text;
    const QChar* const chars = text.constData();
    const int size = text.size();
    int lines = 1;
    for (int i = 0; i < size; ++i)
        lines += isLineEnd(chars[i]);
    packed.spans.reserve(lines);
    int from = 0;
    for (int i = 0; i < size; ++i) {
        if (isLineEnd(chars[i])) {
            // The ~ keeps offset 0 apart from 0 in own: "a\n\nb" gives {~0, 1}, {~2, 0} and {~3,
            // 1}.
            packed.spans.append({~from, i - from});
            from = i + 1;
        }
    }
    // A last line without its end.
    if (from < size)
        packed.spans.append({~from, size - from});
    packed.spans.squeeze();
    return packed;
}

PackedLines PackedLines::ofList(const QStringList& lines, const PackedLines* source, const QVector<int>* lineNumbers)
{
    PackedLines packed;
    if (lines.isEmpty())
        return packed;
    const bool placed = source && lineNumbers && lineNumbers->size() == lines.size();
    if (placed)
        packed.shared = source->shared;
    packed.spans.reserve(lines.size());
    QVector<int> copied;   // the lines not found in the source
    int ownSize = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const int number = placed ? lineNumbers->at(i) - 1 : -1;
        if (number >= 0 && number < source->size()) {
            const Span& in = source->spans.at(number);
            // Only the source's shared text is taken over, so a line it keeps in own has to be
            // copied.
            if (in.from < 0) {
                const int at = source->at(number).indexOf(line);
                if (at >= 0) {
                    // A line found 4 characters into a source line that starts at 100 gets ~104.
                    packed.spans.append({~(~in.from + at), line.size()});
                    continue;
                }
            }
        }
        // The offset is fixed before own is filled, so the loop below must append in this same
        // order.
        copied.append(i);
        packed.spans.append({ownSize, line.size()});
        ownSize += line.size();
    }
    packed.own.reserve(ownSize);
    for (int i : qAsConst(copied))
        packed.own += lines.at(i);
    return packed;
}

QStringList PackedLines::toList() const
{
    QStringList lines;
    lines.reserve(size());
    for (int i = 0; i < size(); ++i)
        lines.append(at(i).toString());
    return lines;
}

void PackedLines::clear()
{
    shared.clear();
    own.clear();
    spans.clear();
}
