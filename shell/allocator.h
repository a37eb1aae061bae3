#ifndef ALLOCATOR_H
#define ALLOCATOR_H

// What the C library's allocator keeps of the memory a long read freed.
namespace Allocator {

// Asks the allocator to give back to the system the free memory it holds
// (the holes a read leaves between the blocks kept), a moment after the last
// such request and on a thread of its own: the window's thread never waits
// for it. Called on the window's thread.
void giveBackSoon();

// The same at once, on the calling thread, which is not the window's: a
// thread that has just freed a large table. One give-back runs at a time;
// a call while another runs returns at once.
void giveBackHere();

// Give-backs started so far (for tests and benchmarks).
int givenBack();

} // namespace Allocator

#endif // ALLOCATOR_H
