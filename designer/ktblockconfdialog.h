#ifndef KTBLOCKCONFDIALOG_H
#define KTBLOCKCONFDIALOG_H

#include <QDialog>
#include <QString>
#include <QVector>

class KTBlock;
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
