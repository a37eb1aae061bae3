#ifndef KTCOMMANDLINE_H
#define KTCOMMANDLINE_H

#include <QString>

class Tarvik;

// The interpreter of the command line.
class KTCommandLine
{
public:
    explicit KTCommandLine(Tarvik* tarvik);

    // Runs one line of the command line.
    void runCommand(QString line);

protected:
    Tarvik* tarvik;
};

#endif // KTCOMMANDLINE_H
