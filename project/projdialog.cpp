#include "projdialog.h"

projDialog::projDialog(QWidget* parent) : QDialog(parent) {}

void projDialog::setMainWindow(Tarvik* t) { tarvik = t; }
