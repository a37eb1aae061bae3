#ifndef SLICEDWALK_H
#define SLICEDWALK_H

#include <QElapsedTimer>

#include <type_traits>

// Frees up to count lines of a list, from its front (count goes down by
// those freed); true once it is empty. One that another holder shares is let
// go at once (no line is freed here).
template <typename List>
bool releasePiece(List& entries, int& count)
{
    if (!entries.isDetached())
        entries = List();
    for (; count > 0 && !entries.isEmpty(); --count)
        entries.removeFirst();
    return entries.isEmpty();
}

// A statement line this long (a table written as one line) is stepped in a
// slice of its own, and gone over beside the window before its step.
constexpr int longStatementLine = 1 << 20;

// Steps a parse over nested files that stops between lines and goes on later.
// frames: the files open, the innermost last, each with its text and the next
// line k, and ready(wait): its text is there (wait: until it is);
// stepLine(frame) reads the frame's line k (and moves k on) and may open a
// further frame. A frame whose file has ended is freed a piece at a
// time (frame.releasePiece(count), true once it is light): a large header's
// lines and macros freed at once hold the thread for tens of milliseconds.
// A long statement line is stepped in a slice of its own: its step alone may
// take tens of milliseconds. stepLine may give false instead: the line is not
// to be stepped yet (what it needs is still being found beside the window),
// and the slice ends at it.
// True once every frame has ended; false when clock passed sliceMs first
// (-1: no bound).
template <typename Frames, typename StepLine>
bool stepFrames(Frames& frames, const QElapsedTimer& clock, qint64 sliceMs, StepLine stepLine)
{
    int lines = 0;
    bool stepped = false;
    while (!frames.empty()) {
        // The clock is read every few lines: a line's allocations alone may
        // take a millisecond or more (the allocator sorting a large table's
        // freed blocks), so 64 lines could hold the thread a tenth of a second.
        if (sliceMs >= 0 && (++lines & 3) == 0 && clock.elapsed() >= sliceMs)
            return false;
        auto& frame = *frames.back();
        // A file whose lines are still being made beside the window: a later
        // slice comes back to it (no bound: they are waited for).
        if (!frame.ready(sliceMs < 0))
            return false;
        if (frame.k >= frame.text.lines.size()) {
            if (sliceMs < 0 || frame.releasePiece(64))
                frames.pop_back();
            continue;
        }
        const bool alone = sliceMs >= 0 && frame.text.lines.at(frame.k).size() >= longStatementLine;
        if (alone && stepped)
            return false;
        if constexpr (std::is_same_v<decltype(stepLine(frame)), bool>) {
            if (!stepLine(frame))
                return false;
        } else {
            stepLine(frame);
        }
        stepped = true;
        if (alone)
            return false;
    }
    return true;
}

#endif // SLICEDWALK_H
