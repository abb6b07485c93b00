// The projector calibration program.
#include <QApplication>

#include "lumetra/app/LumetraApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // These are set before anything else, because QSettings objects made without names use them.
    QApplication::setOrganizationName("Halvik Corporation");
    QApplication::setApplicationName("Lumetra");
    static CLumetraApp theApp;
    // mid(1) drops the program path, so InitInstance sees only the arguments given.
    theApp.InitInstance(QApplication::arguments().mid(1));
    return theApp.ExitInstance();
}
