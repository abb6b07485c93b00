// The service tool.
#include <QApplication>

#include "tecuma/app/TecumaApp.h"

int main(int argc, char** argv) {
    // Before Qt looks for its runtime folder.
    QString why;
    const bool runtime = CTecumaApp::PrepareRuntimeFolder(why);
    QApplication application(argc, argv);
    if (!runtime) {
        CTecumaApp::Refuse(why);
        return 1;
    }
    CTecumaApp::EndOnSignals();
    CTecumaApp app;
    app.InitInstance();
    return app.ExitCode();
}
