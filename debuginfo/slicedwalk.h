#ifndef SLICEDWALK_H
#define SLICEDWALK_H

#include <QElapsedTimer>

// Steps a parse over nested files that stops between lines and goes on later.
// frames: the files open, the innermost last, each with its text and the next
// line k; stepLine(frame) reads the frame's line k (and moves k on) and may
// open a further frame. True once every frame has ended; false when clock
// passed sliceMs first (-1: no bound).
template <typename Frames, typename StepLine>
bool stepFrames(Frames& frames, const QElapsedTimer& clock, qint64 sliceMs, StepLine stepLine)
{
    int lines = 0;
    while (!frames.empty()) {
        auto& frame = *frames.back();
        if (frame.k >= frame.text.lines.size()) {
            frames.pop_back();
            continue;
        }
        if (sliceMs >= 0 && (++lines & 63) == 0 && clock.elapsed() >= sliceMs)
            return false;
        stepLine(frame);
    }
    return true;
}

#endif // SLICEDWALK_H
