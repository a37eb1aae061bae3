/*
 * Walks a text by index and reports where numbers, quoted strings, words led by # and // comments
 * lie. Each scanner appends start and length pairs to the caller's vector without clearing it, and
 * resumes at or after the end of a match, so its spans ascend and do not overlap. The scanners
 * share no state and can run in any order.
 */
#include "highlightscan.h"

namespace HighlightScan {

namespace {

// Word characters as the patterns' \b sees them (no Unicode properties).
inline bool isWord(const QString& text, int i)
{
    // Positions outside the text count as non-word, so a digit at either end of the text has a
    // boundary beside it.
    if (i < 0 || i >= text.size())
        return false;
    const ushort u = text.at(i).unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

inline bool isBoundary(const QString& text, int i)
{
    return isWord(text, i - 1) != isWord(text, i);
}

inline bool isNumberCharacter(ushort u)
{
    return (u >= '0' && u <= '9') || u == '.' || u == '\'';
}

// The end of a number starting at q (after any prefix), or -1.
int numberEnd(const QString& text, int q)
{
    int r = q;
    while (r < text.size() && isNumberCharacter(text.at(r).unicode()))
        ++r;
    // Backs off from the longest run as a greedy match does: in "12." position 3 is no boundary,
    // so the end is 2.
    for (int e = r; e > q; --e) {
        if (isBoundary(text, e))
            return e;
    }
    return -1;
}

} // namespace

void numbers(const QString& text, QVector<Span>& out)
{
    const int n = text.size();
    for (int p = 0; p < n;) {
        const ushort u = text.at(p).unicode();
        if (!isNumberCharacter(u) || !isBoundary(text, p)) {
            ++p;
            continue;
        }
        // "0x10" gives one span of 4; "0x1F" gives none, as no boundary lies between 1 and F.
        int end = -1;
        if (u == '0' && p + 1 < n && (text.at(p + 1) == QLatin1Char('b') || text.at(p + 1) == QLatin1Char('x')))
            end = numberEnd(text, p + 2);
        if (end < 0)
            end = numberEnd(text, p);
        if (end < 0) {
            ++p;
            continue;
        }
        out.append({p, end - p});
        p = end;
    }
}

void strings(const QString& text, QVector<Span>& out)
{
    const int n = text.size();
    for (int i = text.indexOf(QLatin1Char('"')); i >= 0 && i < n;) {
        int j = i + 1;
        while (j < n && text.at(j) != QLatin1Char('"') && text.at(j) != QLatin1Char('\n'))
            ++j;
        if (j < n && text.at(j) == QLatin1Char('"')) {
            out.append({i, j - i + 1});
            i = text.indexOf(QLatin1Char('"'), j + 1);
        } else {
            // An unclosed quote gives no span, and a later quote may open one: a quote on the next
            // line starts afresh.
            i = text.indexOf(QLatin1Char('"'), i + 1);
        }
    }
}

void preprocessorWords(const QString& text, QVector<Span>& out)
{
    const int n = text.size();
    for (int i = text.indexOf(QLatin1Char('#')); i >= 0;) {
        int j = i + 1;
        while (j < n) {
            const ushort u = text.at(j).unicode();
            if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_'))
                break;
            ++j;
        }
        if (j > i + 1) {
            out.append({i, j - i});
            i = text.indexOf(QLatin1Char('#'), j);
        } else {
            i = text.indexOf(QLatin1Char('#'), i + 1);
        }
    }
}

void lineComments(const QString& text, QVector<Span>& out)
{
    for (int i = text.indexOf(QLatin1String("//")); i >= 0;) {
        int j = text.indexOf(QLatin1Char('\n'), i + 2);
        if (j < 0)
            j = text.size();
        // The line feed stays outside the span; a second // before it belongs to the same comment.
        out.append({i, j - i});
        i = text.indexOf(QLatin1String("//"), j);
    }
}

} // namespace HighlightScan
