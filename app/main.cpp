// Zonewright: the region-file tool's entry point.
#include "zonewrightapp.h"

#include <QTextStream>

int main(int argc, char** argv) {
    // Screenshots render without a display, and help needs none.
    if (CZonewrightApp::NeedsNoDisplay(argc, argv) &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CZonewrightApp app(argc, argv);
    ZonewrightOptions options;
    QString error;
    if (!app.ParseCommandLine(app.arguments(), &options, &error)) {
        if (error.isEmpty()) return 0;
        QTextStream(stderr) << "zonewright: " << error << '\n';
        return 2;
    }
    app.InitInstance(options);
    return app.ExitCode();
}
