// Hands the image to the Halvo adapter's programmer.
#include "tarvik.h"

#include "loadsteps.h"

bool Tarvik::loadCodeHalvo(const QByteArray& image, const QString& address, const QString& file,
                           const QTime& clock)
{
    printOutput("\rProgrammer 1.0\r");
    const QVector<QString> code = LoadSteps::programWords(image);
    printOutput("Loading code to Halvo: " + file + " ...");
    // The blocks the code goes to: erased anywhere else, the adapter's flash
    // would keep bits of the program loaded before.
    if (!eraseFlash(address, eraseBlockCount(code.size()), true)) {
        printError("Halvo did not finish the erase, please reset Halvo and load it again\r");
        return false;
    }
    printElapsed("start sleep before loading : ", clock);
    pause(1000);  // the window goes on answering meanwhile
    printElapsed("start loading : ", clock);
    const QString reply = writeFlashBlock(address, code, true);
    if (reply != hexWordSum(code)) {
        printError("Data not correctly written to Halvo, please reset Halvo and load it again");
        return false;
    }
    return true;
}
