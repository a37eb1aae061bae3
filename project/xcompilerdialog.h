#ifndef XCOMPILERDIALOG_H
#define XCOMPILERDIALOG_H

#include <QDialog>

// The "Setup Xcompiler" dialog: toolchain folder, tool paths and options.
class xcompilerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit xcompilerDialog(QWidget* parent = nullptr);
};

#endif // XCOMPILERDIALOG_H
