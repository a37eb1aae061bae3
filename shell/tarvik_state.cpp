/*
 * Records the state of the MCU and shows it as text and colours on a label, with a red fallback
 * for numbers outside the table.
 */
#include "tarvik.h"

#include "ktclicklabel.h"

#include <QMessageBox>

void Tarvik::setMCUState(int state)
{
    mcuState = state;
    static const struct { const char* text; const char* style; } shown[] = {
        {"MCU Disconnected", "QLabel { background-color : green; color : black; }"},
        {"MCU Run in ROM", "QLabel { background-color : green; color : blue; }"},
        {"MCU Run in Flash", "QLabel { background-color : yellow; color : blue; }"},
        {"MCU Debug Stage", "QLabel { background-color : yellow; color : black; }"},
        {"MCU Connected", "QLabel { background-color : blue; color : yellow; }"},
    };
    // The state is the index into the table above, so this bound must grow with it: five rows
    // allow 0 to 4.
    if (state >= 0 && state <= 4) {
        ui->mcuStateLabel->setText(shown[state].text);
        ui->mcuStateLabel->setStyleSheet(shown[state].style);
    } else {
        ui->mcuStateLabel->setText("MCU unkown Stage");
        ui->mcuStateLabel->setStyleSheet("QLabel { background-color : red; color : black; }");
    }
    if (state == 1 && notReadyBox) {
        notReadyBox->close();
        notReadyBox->deleteLater();
        // Cleared because deleteLater destroys the box soon after; a second change to state 1 then
        // skips this block.
        notReadyBox = nullptr;
    }
}
