/*
 * Runs the main window, which is destroyed before the application object is.
 */
#include "tarvik.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int result;
    {
        Tarvik window(&app, nullptr);
        window.show();
        result = app.exec();
    }
    return result;
}
