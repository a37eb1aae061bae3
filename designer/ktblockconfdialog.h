#ifndef KTBLOCKCONFDIALOG_H
#define KTBLOCKCONFDIALOG_H

#include <QDialog>
#include <QList>
#include <QString>
#include <QVector>

class KTBlock;
struct BodyCallRecord;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// One option of a function's configuration dialog: a button group or an
// input field, with its caption.
struct KTOptionGroup
{
    QString name;
    QLabel* label = nullptr;
    QButtonGroup* buttonGroup = nullptr;
    QLineEdit* field = nullptr;
    int position = 0;
};

// The options of one function of one block; OK hands the chosen values to
// the block, which turns them into the arguments of the function's calls.
class KTBlockConfDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KTBlockConfDialog(const QString& functionName, QWidget* parent = nullptr);
    ~KTBlockConfDialog() override;

    void setContext(void* c) { context = c; }
    void setBlock(KTBlock* b);
    KTBlock* getBlock() const { return block; }
    QString getFunctionName() const { return functionName; }
    QLineEdit* addInputField(const QString& name, const QString& label);
    QButtonGroup* addButtonGroup(const QString& name, const QString& label);
    static QRadioButton* addRadioButton(QButtonGroup* group, const QString& name, const QString& text);
    static QCheckBox* addCheckBox(QButtonGroup* group, const QString& name, const QString& text);
    void setDefault(const QString& groupName, const QString& buttonName);
    void setDependencies(const QVector<QVector<QString>>& dependGroups,
                         const QVector<QVector<QString>>& dependButtons);
    int groupCount() const { return groups.size(); }
    const QVector<KTOptionGroup*>& getGroups() const { return groups; }
    // The option group of that name, or null.
    KTOptionGroup* group(const QString& name) const;
    // Whether the group is shown under the current dependencies.
    bool isGroupShown(int i) const;
    QPushButton* getOkButton() const { return okButton; }
    QPushButton* getCancelButton() const { return cancelButton; }
    // A number in decimal, or in hexadecimal after 0x.
    static bool parseNumber(const QString& text, int& value);
    // The system clocks (MHz) that the runtime's sys_clock_set can make from
    // a crystal, in increasing order.
    static QVector<int> systemClocks(int xtalMhz);
    // Why the clock options of a body (xtal_set and sys_clock_set) cannot
    // work; empty when they can or the body sets no clock.
    static QString clockProblem(const QList<BodyCallRecord>& body, const QVector<QString>& names,
                                const QVector<int>& values);

public slots:
    void update();
    void setupLayout();

private:
    QString functionName;
    void* context = nullptr;
    KTBlock* block = nullptr;
    QVector<QVector<QAbstractButton*>> dependencies;
    QVBoxLayout* mainLayout = nullptr;
    QPushButton* okButton;
    QPushButton* cancelButton;
    QVector<KTOptionGroup*> groups;
};

#endif // KTBLOCKCONFDIALOG_H
