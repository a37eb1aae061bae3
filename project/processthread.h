#ifndef PROCESSTHREAD_H
#define PROCESSTHREAD_H

#include <QThread>

class Tarvik;

// The build queue: runs the tool steps of a build one after another. Its
// thread is never started; run() drives the queue from the calling thread.
class processThread : public QThread
{
    Q_OBJECT
public:
    explicit processThread(Tarvik* mainWindow, QObject* parent = nullptr);

protected:
    void run() override;

private:
    Tarvik* mainWindow = nullptr;
};

#endif // PROCESSTHREAD_H
