#ifndef SETTINGSDIALOG_H
#define SETTINGSDIALOG_H

#include <QDialog>

#include <functional>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QCheckBox;
class QHBoxLayout;
class QIntValidator;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The widgets of the serial settings dialog, by object name.
struct SettingsDialogForm
{
    QGridLayout* gridLayout_3;
    QGroupBox* selectBox;
    QGridLayout* gridLayout;
    QComboBox* serialPortInfoListBox;
    QLabel* descriptionLabel;
    QLabel* manufacturerLabel;
    QLabel* serialNumberLabel;
    QLabel* locationLabel;
    QLabel* vidLabel;
    QLabel* pidLabel;
    QGroupBox* parametersBox;
    QGridLayout* gridLayout_2;
    QLabel* comTypeLabel;
    QComboBox* comTypeBox;
    QLabel* baudRateLabel;
    QComboBox* baudRateBox;
    QLabel* dataBitsLabel;
    QComboBox* dataBitsBox;
    QLabel* parityLabel;
    QComboBox* parityBox;
    QLabel* stopBitsLabel;
    QComboBox* stopBitsBox;
    QLabel* flowControlLabel;
    QComboBox* flowControlBox;
    QGroupBox* additionalOptionsGroupBox;
    QVBoxLayout* verticalLayout;
    QCheckBox* localEchoCheckBox;
    QHBoxLayout* horizontalLayout;
    QPushButton* applyButton;

    void setupUi(QDialog* dialog);
};

// The serial port settings dialog.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    struct Settings
    {
        QString name;
        qint32 baudRate = 0;
        QString stringBaudRate;
        int dataBits = 0;
        QString stringDataBits;
        int parity = 0;
        QString stringParity;
        int stopBits = 0;
        QString stringStopBits;
        int flowControl = 0;
        QString stringFlowControl;
        QString comType;
        bool localEchoEnabled = false;
    };

    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    Settings settings() const;
    QString comType() const;
    void fillPortsInfo();
    void setBaudRate(int rate);
    // The message that refuses a baud rate of 0 (Apply, Connect).
    static const char* const BaudRateRefusal;
    // The rate a JTAG connection starts with until another is chosen.
    static constexpr int JtagDefaultRate = 1500000;
    void updateSettings();
    void fillPortsParameters();
    // True (having said why) when Apply must not change the record now.
    std::function<bool()> applyRefused;

    SettingsDialogForm* ui;

private slots:
    void showPortInfo(int idx);
    void apply();
    void checkCustomBaudRatePolicy(int idx);
    void checkCustomDevicePathPolicy(int idx);

public slots:
    void checkCOM(int idx);

private:
    // Puts the rate in the baud box: its item, or "Custom" with its digits.
    void showRate(int rate);

    Settings currentSettings;
    // The rate last applied for each kind of connection (0: none yet).
    int uartRate = 0;
    int jtagRate = 0;
    QIntValidator* intValidator;
};

#endif // SETTINGSDIALOG_H
