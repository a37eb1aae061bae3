#ifndef KTDESIGN_H
#define KTDESIGN_H

#include <QMainWindow>
#include <QPointer>

class KTChipView;
class QAction;
class QFrame;
class QStatusBar;
class QToolBar;
class QVBoxLayout;
class Tarvik;

// The designer window's form.
struct Ui_KTDesign
{
    QAction* actionZoom_In = nullptr;
    QAction* actionZoom_Out = nullptr;
    QAction* actionGenerate_Code = nullptr;
    QWidget* centralwidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* frame = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    KTChipView* chipview = nullptr;
    QStatusBar* statusbar = nullptr;
    QToolBar* toolBar = nullptr;
    void setupUi(QMainWindow* window);
};

// The chip designer's window: the chip view of one technology with zoom and
// Generate Code. The technology reader creates it hidden.
class KTDesign : public QMainWindow
{
    Q_OBJECT
public:
    explicit KTDesign(QWidget* parent = nullptr);
    ~KTDesign() override;

    void setMainWindow(Tarvik* window) { mainWindow = window; }
    Tarvik* getMainWindow() const { return mainWindow; }
    // Reads the chip-information file; false when it cannot be opened.
    bool loadChipInfo(const QString& fileName);
    // The chip file read last ("" before).
    QString chipFileName() const { return chipFile; }
    // The project the design belongs to (null when none or gone).
    void setProject(QObject* p) { project = p; }
    QObject* getProject() const { return project; }
    // The project file of that project: the design stays when it is opened again.
    void setProjectFile(const QString& file) { projectFile = file; }
    QString getProjectFile() const { return projectFile; }
    // True when a block of the chip is used or required.
    bool hasDesign() const;
    void generateCode();
    KTChipView* chipView() const;
    Ui_KTDesign* form() const { return ui; }

public slots:
    void on_actionZoom_In_triggered();
    void on_actionZoom_Out_triggered();
    void on_actionGenerate_Code_triggered();

protected:
    // The blocks' dialogs go with the designer, so none outlives its window.
    void hideEvent(QHideEvent* event) override;

private:
    Ui_KTDesign* ui;
    Tarvik* mainWindow = nullptr;
    QString chipFile;
    QPointer<QObject> project;
    QString projectFile;
};

#endif // KTDESIGN_H
