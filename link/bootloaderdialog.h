#ifndef BOOTLOADERDIALOG_H
#define BOOTLOADERDIALOG_H

#include <QDialog>
#include <QVector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Tarvik;

// The "Load Program" dialog: MAC address, load address, program file and load speed.
class bootloaderDialog : public QDialog
{
    Q_OBJECT
public:
    explicit bootloaderDialog(QWidget* parent = nullptr);
    ~bootloaderDialog() override;

    void setMainWindow(Tarvik* window);
    void setLoadTarget(QString address, QString program);
    void setMacAddress(QString mac);
    void showMacAddress(bool show);
    void showLoadSpeed(bool show);
    bool isLoadToHalvo();
    // Selects the entry of that rate; an unlisted rate leaves the selection.
    void setLoadSpeed(int baud);
    // The rate of the selected entry; 19200 with nothing selected.
    int selectedSpeed() const;
    // Offers only these rates: the rate chosen before stays chosen when it
    // is among them, else preferred when it is, else the first.
    void offerLoadSpeeds(const QVector<int>& rates, int preferred);
    QVector<int> offeredSpeeds() const;

public slots:
    void getProgName();
    void bootload();

public:
    Tarvik* mainWindow = nullptr;
    QHBoxLayout* rowLayouts[6];
    QVBoxLayout* mainLayout;
    QLabel* macLabel;
    QLabel* addressLabel;
    QLabel* programLabel;
    QLabel* speedLabel;
    QLineEdit* macEdit;
    QLineEdit* addressEdit;
    QLineEdit* programEdit;
    QComboBox* speedBox;
    QPushButton* browseButton;
    QPushButton* okButton;
    QPushButton* cancelButton;
    QCheckBox* halvoBox;
};

#endif // BOOTLOADERDIALOG_H
