#ifndef UPLOADRIG_H
#define UPLOADRIG_H

// A main window with a project linked to the simulated MCU of a load road,
// shared by the upload tests and the link-loss tests.

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <functional>
#include <memory>

#include "bootloaderdialog.h"
#include "ktproject.h"
#include "ktserialport.h"
#include "mcupeer.h"
#include "persona_bootrom.h"
#include "persona_halvo.h"
#include "persona_monitor.h"
#include "prompts.h"
#include "settingsdialog.h"
#include "tarvik.h"
#include "tarvikform.h"

namespace UploadRig {

static const char* const TechNames[] = {"T4", "T5", "D6", "Y5", "Y6", "Y7"};

// An image of `words` words whose word k is first + k, then `extra` bytes.
inline QByteArray countingImage(int words, int extra = 0, quint32 first = 0x11000000u)
{
    QByteArray image;
    for (int k = 0; k < words; ++k) {
        const quint32 v = first + quint32(k);
        for (int b = 0; b < 4; ++b)
            image.append(char((v >> (8 * b)) & 0xff));
    }
    return image + QByteArray(extra, '\x5a');
}

// A main window with a project, its link opened on a fresh peer.
struct Rig
{
    PromptRecorder prompts;
    McuPeer peer;
    Tarvik w{qApp};
    QTemporaryDir dir;

    explicit Rig(int tech = 4)
    {
        w.setProject(new KTProject(&w));
        // The images loaded are the project's own output.
        w.project->path = dir.path();
        w.project->setTech(TechNames[tech]);
        w.disableLogOutput();
        w.replyWaitMs = 3000;  // a reply on a busy machine; a silent MCU fails within it
        w.setFlashRange(0x10000000, 0x20000);
    }
    ~Rig() { w.on_actionDisconnect_triggered(); }

    // Connects to the peer through the serial settings' custom port and sets
    // the MCU state (the state Connect finds is the peer's business).
    bool open(int rate, int kind, int state)
    {
        w.connectionKind = kind;
        QComboBox* port = w.settingsDialog->ui->serialPortInfoListBox;
        port->setCurrentIndex(port->count() - 1);  // "Custom"
        port->setEditText(peer.slavePath());
        w.settingsDialog->setBaudRate(rate);
        QComboBox* rates = w.settingsDialog->ui->baudRateBox;
        if (rates->currentData().toInt() != rate) {
            rates->setCurrentIndex(rates->count() - 1);  // "Custom"
            rates->setEditText(QString::number(rate));
        }
        w.settingsDialog->updateSettings();
        // The adapter is reached as the user does: Connect finds it.
        const bool viaAdapter = dynamic_cast<HalvoPersona*>(peer.persona()) != nullptr;
        w.ui->useDebugInterface->setChecked(viaAdapter);
        w.on_actionConnect_triggered();
        if (!w.serialPort->isOpen())
            return false;
        McuPeer::spin(50);
        if (viaAdapter)
            peer.clearReceived();  // the search's bytes are Connect's
        w.setMCUState(state);
        return true;
    }

    QString imageFile(const QByteArray& image)
    {
        const QString path = dir.filePath("image.bin");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(image);
        return path;
    }

    QString output() const { return w.ui->textBrowser->toPlainText(); }
    bool reported() const { return output().contains(" line code to "); }
};

// The roads of the main loader, each with the MCU that answers it.
enum Road { RomMenu, Rom2Menu, Monitor2, Monitor3, Monitor4, HalvoProg, HalvoBox, Flash, FlashRom };

// A counted image: the count word n, n header words, then `code` words.
inline QByteArray countedImage(int n, int code, int extra = 0, quint32 first = 0x11000000u)
{
    QByteArray image = QByteArray::fromHex(QByteArray::number(n, 16).rightJustified(8, '0'));
    for (int i = 0; i < n; ++i)
        image += QByteArray::fromHex("efbeadde");
    return image + countingImage(code, extra, first);
}

// The MCU of a road, with the memory the load must fill.
struct RoadPeer
{
    std::unique_ptr<MonitorPersona> monitor;
    std::unique_ptr<BootRomPersona> rom;
    std::unique_ptr<HalvoPersona> halvo;
    McuMemory* memory = nullptr;

    // The rig's technology decides the boot ROM's greeting.
    RoadPeer(Road road, Rig& rig)
    {
        McuPeer& peer = rig.peer;
        if (road == RomMenu || road == Rom2Menu) {
            rom.reset(new BootRomPersona);
            rom->setRom2Prompt(road == Rom2Menu);
            rom->quietMs = 50;
            memory = &rom->memory;
            peer.setPersona(rom.get());
        } else if (road == HalvoProg || road == HalvoBox) {
            halvo.reset(new HalvoPersona);
            memory = &halvo->programmer;
            peer.setPersona(halvo.get());
        } else {
            monitor.reset(new MonitorPersona(road == Monitor3 ? 3 : road == Monitor4 ? 4 : 2,
                                             rig.w.project->getTechIndex()));
            // A 4.0 greeting that the program does not take for 3.0 ("hello from MCU").
            if (road == Monitor4)
                monitor->setGreeting("\r\nready\r\n");
            memory = &monitor->memory;
            peer.setPersona(monitor.get());
        }
    }
};

// Where each word of the image must end up on a road: address -> word.
inline QMap<quint32, quint32> expectedWords(Road road, const QByteArray& image, quint32 address)
{
    const int words = image.size() / 4;
    const int n = int(Tarvik::imageHeaderCount(image));
    QMap<quint32, quint32> out;
    auto place = [&](quint32 at, int first, int end) {
        for (int k = first; k < end; ++k, at += 4)
            out[at] = Tarvik::imageWordTexts(image, k, k + 1).first().toUInt(nullptr, 16);
    };
    switch (road) {
    case RomMenu:
    case Rom2Menu:
        place(address, n + 1, (image.size() + 3) / 4);  // a partial last word arrives too
        break;
    case Monitor3:
    case Monitor4:
        place(0x10200000, 1, n + 1);
        place(address, n + 1, words);
        break;
    case Monitor2:
    case FlashRom:
    case HalvoProg:
    case HalvoBox:
        place(address, n + 1, words);
        break;
    case Flash:
        // The first six header words (zero past a shorter header), the program after the header.
        place(0x10200000, 1, 1 + qMin(n, 6));
        for (int k = n; k < 6; ++k)
            out[0x10200000 + 4 * quint32(k)] = 0;
        place(address, n + 1, words);
        break;
    }
    return out;
}

// Runs action once the program has sent needle.
inline void onceSent(McuPeer& peer, const QByteArray& needle, std::function<void()> action)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(&peer, &McuPeer::bytesReceived, &peer, [&peer, needle, action, done](const QByteArray&) {
        if (!*done && peer.received().contains(needle)) {
            *done = true;
            action();
        }
    });
}

// Load mode, ROM generation and the Halvo box of a road.
inline void prepareRoad(Rig& r, Road road)
{
    static const int modes[] = {0, 3, 0, 0, 0, 4, 0, 1, 2};
    static const int generations[] = {1, 1, 2, 3, 4, 2, 2, 2, 2};
    r.w.loadMode = modes[road];
    r.w.romVersion = generations[road];
    r.w.loadDialog->halvoBox->setChecked(road == HalvoBox);
    r.w.loadAddress = "10000000";
}

} // namespace UploadRig

#endif // UPLOADRIG_H
