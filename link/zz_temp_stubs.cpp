/*
 * Answers the window's memory, flash and wait calls with failure and sends nothing: reads come
 * back empty, writes and waits return false. Most also clear primitiveOk; setLoadSpeed and
 * waitMemWriteDoneFor leave it alone, so their callers find its earlier value.
 */
#include "tarvik.h"
#include <QStringList>
void Tarvik::setLoadSpeed(int) {}
bool Tarvik::waitMemWriteDone(int) { return primitiveOk = false; }
bool Tarvik::waitMemWriteDoneFor(int) { return false; }
bool Tarvik::writeMemory(QString, QString) { return primitiveOk = false; }
bool Tarvik::writeMemoryBlock(QString, QVector<QString>) { return primitiveOk = false; }
QStringList Tarvik::readMemory(QString, QString) { primitiveOk = false; return {}; }
QString Tarvik::writeFlashBlock(QString, QVector<QString>, bool) { primitiveOk = false; return {}; }
bool Tarvik::eraseFlash(QString, QString, bool) { return primitiveOk = false; }
bool Tarvik::enableFlashWrite() { return primitiveOk = false; }
bool Tarvik::disableFlashWrite() { return primitiveOk = false; }
bool Tarvik::romMenuWrite(QString, QString) { return primitiveOk = false; }
void Tarvik::writeSlaveId(QString) { primitiveOk = false; }
