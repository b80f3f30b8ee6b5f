// Zonewright: the region-file tool's entry point. The command line is read before the
// application object exists, so that help, the version and bad options need no display.
#include "outofmemory.h"
#include "zonewrightapp.h"

#include <QTextStream>

int main(int argc, char** argv) {
    InstallOutOfMemoryEnd();
    CZonewrightApp::SetIdentity();
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    ZonewrightOptions options;
    QString error;
    if (!CZonewrightApp::ParseCommandLine(args, &options, &error)) {
        if (error.isEmpty()) return 0;
        QTextStream(stderr) << "zonewright: " << error << "\n\n" << CZonewrightApp::UsageText();
        return 2;
    }
    // Screenshots render without a display; the window needs one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!options.screenshot.isEmpty()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else if (qEnvironmentVariableIsEmpty("DISPLAY") &&
                   qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            QTextStream(stderr) << "zonewright: no display to show the window on (neither DISPLAY "
                                   "nor WAYLAND_DISPLAY is set); --screenshot OUT.png renders "
                                   "without one\n\n"
                                << CZonewrightApp::UsageText();
            return 2;
        }
    }
    CZonewrightApp app(argc, argv);
    app.InitInstance(options);
    return app.ExitCode();
}
