// The service tool.
#include <QApplication>

#include "tecuma/app/TecumaApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    CTecumaApp app;
    app.InitInstance();
    return 0;
}
