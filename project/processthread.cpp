#include "processthread.h"

processThread::processThread(Tarvik* mainWindow, QObject* parent)
    : QThread(parent), mainWindow(mainWindow)
{
}

void processThread::run()
{
}
