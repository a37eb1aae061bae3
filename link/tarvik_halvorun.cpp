// Run through the Halvo adapter: no reset request, which would reset the
// adapter and leave it at another rate than the link's.
#include "halvorun.h"

#include "tarvik.h"

void HalvoRun::start(Tarvik& w)
{
    if (w.mcuState != 1) {
        w.printError("Run: through the Halvo adapter the MCU is not reset from here (the reset request would reset "
                     "the adapter): press the MCU's reset button, then Run");
        return;
    }
    if (w.loadAddress.isEmpty()) {
        w.printError("Run: no load address to start the program at: upload the program first");
        return;
    }
    if (w.romVersion >= 2) {
        // The boot ROM's monitor: its jump starts the program.
        w.jumpTo(w.loadAddress);
        return;
    }
    // The boot ROM 1.0 menu: run at an address.
    const bool ran = w.romMenuStep(2, "3", SIGNAL(romMenuAddrReady()))
                     && w.romMenuStep(3, w.loadAddress + "\n", SIGNAL(romMenuValueReady()));
    w.romMenuWait = 6;
    if (!ran && w.mcuState != 0)
        w.printError("Run: the boot ROM menu did not answer; press the MCU's reset button, then Run");
}
