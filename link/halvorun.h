#ifndef HALVORUN_H
#define HALVORUN_H

class Tarvik;

namespace HalvoRun {

// Run through the Halvo adapter. The adapter takes the reset request
// 0x11 0x07 for itself (it restarts at 9600 and greets), so the MCU is not
// reset from here: a boot ROM that answers starts the program at the load
// address; otherwise the output pane says to press the MCU's reset button.
void start(Tarvik& w);

} // namespace HalvoRun

#endif // HALVORUN_H
