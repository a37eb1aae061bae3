#include "xcompilerdialog.h"

xcompilerDialog::xcompilerDialog(QWidget* parent) : QDialog(parent) {}
