// Zonewright: the region-file tool's entry point. The command line is read before the
// application object exists, so that help, the version and bad options need no display.
#include "outofmemory.h"
#include "zonewrightapp.h"

#include <QTextStream>

#include <cstdlib>

namespace {

QtMessageHandler g_qtMessages = nullptr;

// While the application object starts, a window system that cannot be reached (a display that
// does not answer) ends the program as a bad command line does, with exit 2, not an abort.
void StartingMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (g_qtMessages) g_qtMessages(type, context, text);
        return;
    }
    QTextStream(stderr) << "zonewright: the window system cannot be reached: " << text
                        << "\n(--screenshot OUT.png renders without one)\n";
    std::_Exit(2);
}

} // namespace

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
    g_qtMessages = qInstallMessageHandler(StartingMessages);
    CZonewrightApp app(argc, argv);
    qInstallMessageHandler(g_qtMessages);
    app.InitInstance(options);
    return app.ExitCode();
}
