#ifndef RATESTEPS_H
#define RATESTEPS_H

// One step of a rate search: the rate times the factor, truncated, and never
// the same rate again (small rates would otherwise stay where they are).
inline int nextRate(int rate, double factor)
{
    const int next = int(double(rate) * factor);
    if (factor >= 1.0)
        return next > rate ? next : rate + 1;
    return next < rate ? next : rate - 1;
}

// The edges of the band of rates around `found` at which probe answers: the
// lower edge climbs from 90 % by 1 %, the upper one falls from 110 % by 1 %;
// an edge with no answer is `found` itself. Returns their middle.
template <typename Probe>
int bandMiddle(int found, Probe probe)
{
    int lower = found;
    for (int c = int(found * 0.9); c <= found; c = nextRate(c, 1.01)) {
        if (probe(c)) {
            lower = c;
            break;
        }
    }
    int upper = found;
    for (int c = int(found * 1.1); c >= lower; c = nextRate(c, 0.99)) {
        if (probe(c)) {
            upper = c;
            break;
        }
    }
    return (lower + upper) / 2;
}

#endif // RATESTEPS_H
