// Until the main window provides its project host, a project made with a main
// window gets this one, which only logs. The main window's own definition
// replaces it at link time.

#include <QDebug>

#include "projecthost.h"

class Tarvik;

namespace {

class LoggingProjectHost : public ProjectHost
{
public:
    void printError(const QString& text) override { qWarning().noquote() << "ERR:" << text; }
    void printOutput(const QString& text) override { qInfo().noquote() << text; }
    void setLoadMode(int mode) override { loadMode = mode; }
    int getLoadMode() override { return loadMode; }
    void setConnectionKind(int kind) override { connectionKind = kind; }
    int getConnectionKind() override { return connectionKind; }
    void setMasterSlave(bool on) override { masterSlave = on; }
    bool isMasterSlave() override { return masterSlave; }
    void setBreakpointRegisters(const QString&, const QString&) override {}
    void setRomVersion(int) override {}
    void setTechnology(const QString&) override {}
    void setLoadAddress(const QString&) override {}
    void readTechFile(const QString&) override {}
    QString getAppHandleAddr() override { return QString(); }
    QString getAppHandleAddrRomLoad() override { return QString(); }
    QString getAppDataHandleAddr() override { return QString(); }
    void openFileInEditor(const QString&, bool) override {}

private:
    int loadMode = 0;
    int connectionKind = 0;
    bool masterSlave = false;
};

} // namespace

__attribute__((weak)) ProjectHost* makeTarvikProjectHost(Tarvik*)
{
    return new LoggingProjectHost;
}
