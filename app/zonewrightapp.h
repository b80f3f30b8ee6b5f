// The application object: one per process, made by main. Its instance initialisation sets up
// the settings, runs the main dialog modally (or renders the screenshots) and returns false, so
// the program ends when the dialog closes. User-interface thread only.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

class CZonewrightDlg;

struct ZonewrightOptions {
    bool startNormal = false;   // --normal: the window starts restored instead of minimised
    QString screenshot;         // --screenshot OUT.png: render the tabs into images and exit
    QString file;               // the region file read at start (screenshots: default the sample)
    int recoveryIntervalMs = 0; // --recovery-interval SECONDS: how often the recovery copy is
                                // written; 0 keeps the session's own interval
};

class CZonewrightApp : public QApplication {
    Q_OBJECT

public:
    CZonewrightApp(int& argc, char** argv);

    // Sets the program's organisation, name, version and desktop file name, which the command
    // line, the settings and the data folders use; main calls it before the application
    // object exists.
    static void SetIdentity();
    // Settings kept under the organisation the program had before move to its own, once: when
    // the program has none yet and the old ones exist. True when they were moved.
    static bool MoveOldSettings();
    // Reads the command line `args` (the program's name first); needs no application object.
    // Returns false when the program should end at once: `*error` then says why, or is empty
    // after --help and --version, whose text is already printed.
    static bool ParseCommandLine(const QStringList& args, ZonewrightOptions* options,
                                 QString* error);
    // The options and arguments, as --help prints them.
    static QString UsageText();

    // Runs the program as the options say and returns false: there is no message loop after
    // it. ExitCode tells how it went.
    bool InitInstance(const ZonewrightOptions& options);
    int ExitCode() const { return m_exitCode; }

    // The dialog while it runs; null before and after.
    CZonewrightDlg* MainWindow() const { return m_pMainWnd; }

    // The bundled sample: samples/region.clt beside the build or in the source tree; empty when
    // there is none.
    static QString DefaultSample();

    // Renders `dlg` restored, one image per tab: OUT-region.png, OUT-transport.png and
    // OUT-guildbuildings.png for `out` OUT.png, then the problems panel as OUT-problems.png,
    // making OUT's folder when it is missing. True when every image was written.
    static bool WriteScreenshots(CZonewrightDlg& dlg, const QString& out);

private:
    int RunScreenshots(const ZonewrightOptions& options);

    CZonewrightDlg* m_pMainWnd = nullptr;
    QTranslator m_qtTranslator; // Qt's own texts in Chinese
    int m_exitCode = 0;
};
