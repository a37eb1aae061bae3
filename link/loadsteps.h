#ifndef LOADSTEPS_H
#define LOADSTEPS_H

// Helpers shared by the loaders.

#include <QString>
#include <QVector>

class QTime;
class Tarvik;


namespace LoadSteps {

// Empty when the image's count word fits the image (counted layout); else
// the message that refuses the image.
QString countedImageError(const QByteArray& image);
// Reads the image file; false, with the reason printed, when it cannot be
// read or its count word runs past its end. Nothing is sent either way.
bool readCountedImage(Tarvik* window, const QString& file, QByteArray* image);
// The program of a counted image: the word texts after its header.
QVector<QString> programWords(const QByteArray& image);
// How many words that program has.
int programWordCount(const QByteArray& image);
// The first six header words of a counted image ("00000000" past a shorter
// header): the converter's load address, entry, code size and clock words.
QVector<QString> sixHeaderWords(const QByteArray& image);
// Whether the MCU's boot ROM starts the image's program at its reset once
// the image's header is the flash header: the header's load address is
// where the program went (address), and there is a program.
bool headerStartsProgram(const QByteArray& image, const QString& address);

// The refusal of a load address that is not 1 to 8 hexadecimal digits.
QString addressRefusal(const QString& address);

// The load speeds of T4, T5 and D6, each given by a clock of the MCU.
const QVector<int>& clockLoadSpeeds();
// The refusal of a load speed that technology index tech cannot load at
// (lineRate: the rate the link runs at now); empty when it can.
QString loadSpeedRefusal(int tech, int speed, int lineRate);

// Sends a reset request and waits for its acknowledge, logging both steps
// (sentStep names the first); on no acknowledge prints the failure, false.
bool resetMcu(Tarvik* window, const QByteArray& request, const QString& sentStep, const QTime& clock);

} // namespace LoadSteps

#endif // LOADSTEPS_H
