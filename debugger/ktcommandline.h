#ifndef KTCOMMANDLINE_H
#define KTCOMMANDLINE_H

class Tarvik;

// The interpreter of the command line.
class KTCommandLine
{
public:
    explicit KTCommandLine(Tarvik* tarvik);

protected:
    Tarvik* tarvik;
};

#endif // KTCOMMANDLINE_H
