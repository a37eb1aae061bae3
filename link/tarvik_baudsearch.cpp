// Does the MCU answer at a given rate, and the window of rates where it does.
#include "tarvik.h"

#include "halvorun.h"
#include "linkoperation.h"
#include "ratesteps.h"

namespace {

const QByteArray ResetRequest("\x11\x07", 2);
const QByteArray MarkerRequest("\x11\x07\x00", 3);

} // namespace

// At a wrong rate the reply comes garbled or not at all, so a rate counts only when a version text
// or the greeting can be read in it. The request goes out up to three times; one readable reply is
// enough.
bool Tarvik::probeMCUBaudVersion(int rate)
{
    if (LinkOperation::halted(this))
        return false;  // the operation has ended: no more probing
    clearSPortBuf();
    setPortRate(rate);
    pause(30);
    for (int i = 0; i < 3 && !LinkOperation::halted(this); ++i) {
        writeData(ResetRequest, false);
        pause(30);
    }
    printLog("check done\n", "red");
    const QByteArray received = getSPortBuf();
    return !received.isEmpty()
           && (received.contains("V1.11") || received.contains("V1.12") || received.contains("hello from MCU"));
}

bool Tarvik::probeMCUBaudMarker(int rate)
{
    if (LinkOperation::halted(this))
        return false;
    clearSPortBuf();
    setPortRate(rate);
    pause(30);
    printOutput("test " + QString::number(rate));
    for (int i = 0; i < 3 && !LinkOperation::halted(this); ++i) {
        writeData(MarkerRequest, false);
        pause(300);
    }
    printLog("check done\n", "red");
    const QByteArray received = getSPortBuf();
    if (received.isEmpty())
        return false;
    // A single 0xa5 byte is not enough. A readable greeting is accepted in place of the pair and
    // raises the count to 2.
    int count = received.count('\xa5');
    if (count < 2) {
        if (!received.contains("hello from"))
            return false;
        count = 2;
    }
    printOutput("return " + QString::number(count) + " " + QString::number(rate));
    return true;
}

// Gives the middle of the band of answering rates, or 9600 when the adapter refuses, the range is
// empty or nothing answers, so 9600 does not prove an answer. The range, high excluded, bounds
// only the first hit: the band search probes up to 10 % to either side of it.
int Tarvik::findMCUBaudRate(int low, int high)
{
    const QString adapterRefusal = HalvoRun::resetRequestRefusal(*this, "scan");
    if (!adapterRefusal.isEmpty()) {
        printError(adapterRefusal);
        return 9600;
    }
    if (low >= high)
        return 9600;
    if (low < 1)
        low = 1;
    int found = 0;
    for (int rate = low; rate < high; rate = nextRate(rate, 1.07)) {
        if (probeMCUBaudVersion(rate)) {
            found = rate;
            break;
        }
    }
    if (!found)
        return 9600;

    const int result = bandMiddle(found, [this](int rate) { return probeMCUBaudVersion(rate); });
    printOutput("BaudRate is " + QString::number(result));
    return result;
}
