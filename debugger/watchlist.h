#ifndef WATCHLIST_H
#define WATCHLIST_H

class Tarvik;

// Watched variables follow the program on the MCU: each entry added by
// name takes the address that the program in use gives it (another build
// uploaded moves its variables); one the program no longer has shows no
// value and says so.
void rebindWatches(Tarvik* w);

#endif // WATCHLIST_H
