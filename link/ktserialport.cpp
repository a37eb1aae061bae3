#include "ktserialport.h"

KTSerialPort::KTSerialPort(Tarvik* tarvik, QObject* parent)
    : QObject(parent), tarvik(tarvik), port(new QSerialPort())
{
}
