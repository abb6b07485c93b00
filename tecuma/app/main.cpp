// The service tool.
#include <QApplication>

#include "TecumaApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    CTecumaApp app;
    app.InitInstance();
    return 0;
}
