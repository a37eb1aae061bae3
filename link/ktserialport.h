#ifndef KTSERIALPORT_H
#define KTSERIALPORT_H

#include <QMutex>
#include <QObject>
#include <QSerialPort>

class Tarvik;

// The serial link to the MCU: one port, its settings and the receive decoder.
class KTSerialPort : public QObject
{
    Q_OBJECT
public:
    explicit KTSerialPort(Tarvik* tarvik, QObject* parent = nullptr);

private:
    Tarvik* tarvik;
    QSerialPort* port;
    QMutex mutex;
};

#endif // KTSERIALPORT_H
