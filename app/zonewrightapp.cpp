/*
 * Takes the program from its arguments to an exit code. ParseCommandLine fills a
 * ZonewrightOptions, and InitInstance then either runs the main dialog until it closes or draws
 * the tabs into image files. Both ways put a dialog on the stack and publish it through m_pMainWnd
 * for just as long as it is in use. The organisation and application names must be set before any
 * QSettings is made, since they decide where settings are kept.
 */
#include "zonewrightapp.h"

#include "documentpanel.h"
#include "documentsession.h"
#include "guildbuildingpage.h"
#include "problemspanel.h"
#include "regionpage.h"
#include "transportpage.h"
#include "zonewrightdlg.h"
#include "zonewrightres.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

// Screenshots are taken at one size, whatever the screen, with room for the record views.
constexpr QSize kScreenshotSize(1180, 720);

// Indexed by tab position in WriteScreenshots, so the order must match the tabs and a new tab
// needs an entry here.
const char* const kTabImageNames[] = {"region", "transport", "guildbuildings"};

const char kLayoutKey[] = "Window/Layout";

} // namespace

CZonewrightApp::CZonewrightApp(int& argc, char** argv) : QApplication(argc, argv) {
    SetIdentity();
    // The program speaks Chinese: the toolkit's own dialogs and buttons do too.
    if (m_qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                            QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTranslator);
}

void CZonewrightApp::SetIdentity() {
    // Settings, recovery copies and data live under ~/.config/Zonewright/ and the like.
    setOrganizationName(QStringLiteral("Zonewright"));
    setApplicationName(QStringLiteral("Zonewright"));
    setApplicationVersion(zw::Version());
    // Docks tie the window to its launcher by this name (and by WM_CLASS "Zonewright" on X11).
    setDesktopFileName(QStringLiteral("org.zonewright.Zonewright"));
}

namespace {

// The program's options, shared by ParseCommandLine and UsageText.
struct CommandLine {
    QCommandLineParser parser;
    const QCommandLineOption normal{QStringLiteral("normal"),
                                    QStringLiteral("窗口启动时不最小化。")};
    const QCommandLineOption screenshot{
        QStringLiteral("screenshot"),
        QStringLiteral("不显示窗口，把三个页面画成 OUT-region.png 等三张图片，然后退出。"),
        QStringLiteral("OUT.png")};
    const QCommandLineOption recovery{
        QStringLiteral("recovery-interval"),
        QStringLiteral("文档有未保存的修改时，每隔 SECONDS 秒写一次恢复副本（默认 30）。"),
        QStringLiteral("SECONDS")};

    CommandLine() {
        parser.setApplicationDescription(
            QStringLiteral("Zonewright：查看游戏的区域文件 region.clt。"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(normal);
        parser.addOption(screenshot);
        parser.addOption(recovery);
        parser.addPositionalArgument(
            QStringLiteral("FILE"),
            QStringLiteral("启动时读入的区域文件；截图时默认是附带的示例。"),
            QStringLiteral("[FILE]"));
    }
};

} // namespace

QString CZonewrightApp::UsageText() {
    return CommandLine().parser.helpText();
}

// Fills `options` step by step, so after a false return it may be partly set and should not be
// used.
bool CZonewrightApp::ParseCommandLine(const QStringList& args, ZonewrightOptions* options,
                                      QString* error) {
    CommandLine line;
    QCommandLineParser& parser = line.parser;
    // parse() reports a mistake back, where process() would end the program itself. That lets the
    // caller decide what to do with the error text.
    if (!parser.parse(args)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        error->clear();
        return false;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        QTextStream(stdout) << applicationName() << ' ' << applicationVersion() << '\n';
        error->clear();
        return false;
    }
    if (parser.isSet(line.recovery)) {
        bool ok = false;
        const double seconds = parser.value(line.recovery).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > 24 * 3600) {
            *error = QStringLiteral("--recovery-interval 需要大于 0、不超过 86400 的秒数。");
            return false;
        }
        // 0.0004 seconds would truncate to 0 ms, which the options use for "keep the session's own
        // interval", so the result is raised to at least 1. An interval of 2.5 gives 2500.
        options->recoveryIntervalMs = std::max(1, int(seconds * 1000));
    }
    options->startNormal = parser.isSet(line.normal);
    // Empty when the option is absent, which InitInstance takes as a normal run with a window.
    options->screenshot = parser.value(line.screenshot);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        *error = QStringLiteral("只能给出一个区域文件。");
        return false;
    }
    options->file = files.isEmpty() ? QString() : files.first();
    return true;
}

// Old settings move first, because the layout read further down comes from the new place. A
// screenshot run returns before the stored layout is read or written, so it neither depends on the
// user's window nor changes it.
bool CZonewrightApp::InitInstance(const ZonewrightOptions& options) {
    // Common controls and control containers need nothing here.
    MoveOldSettings();
    if (!options.screenshot.isEmpty()) {
        m_exitCode = RunScreenshots(options);
        return false;
    }
    CZonewrightDlg dlg(nullptr, options.startNormal ? CZonewrightDlg::StartState::Normal
                                                    : CZonewrightDlg::StartState::Minimised);
    m_pMainWnd = &dlg;
    // The window comes back at the size and with the splitters the user left it with.
    QSettings settings;
    // On a first start the key is missing and the byte array is empty; RestoreLayout then leaves
    // the starting size alone.
    dlg.RestoreLayout(settings.value(kLayoutKey).toByteArray());
    if (options.recoveryIntervalMs > 0)
        dlg.Session()->SetRecoveryInterval(options.recoveryIntervalMs);
    if (!options.file.isEmpty()) dlg.OpenAtStart(options.file);
    // Changes a stopped program left are offered once the window runs.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.OfferRecovery(); });
    dlg.exec();
    // Runs after the dialog has closed but while the object still exists, since the sizes are read
    // from its widgets.
    settings.setValue(kLayoutKey, dlg.SaveLayout());
    m_pMainWnd = nullptr;
    return false;
}

bool CZonewrightApp::MoveOldSettings() {
    QSettings current;
    if (!current.allKeys().isEmpty()) return false; // ours already: the old ones stay unread
    // The organisation the settings were kept under before they were ours.
    QSettings old(QStringLiteral("应用程序向导生成的本地应用程序"), applicationName());
    const QStringList keys = old.allKeys();
    if (keys.isEmpty()) return false;
    for (const QString& key : keys)
        current.setValue(key, old.value(key));
    // The copy is written out and its status checked before the old store is cleared, so a failed
    // write leaves the old keys where they were.
    current.sync();
    if (current.status() != QSettings::NoError) return false;
    const QString oldFile = old.fileName();
    old.clear();
    old.sync();
    QFile::remove(oldFile);
    QDir().rmdir(QFileInfo(oldFile).absolutePath()); // only when nothing else is there
    return true;
}

// A file that loads only in part is still drawn, but the exit code is then 1; 0 needs both a
// complete read and every image written.
int CZonewrightApp::RunScreenshots(const ZonewrightOptions& options) {
    QTextStream err(stderr);
    const QString file = options.file.isEmpty() ? DefaultSample() : options.file;
    if (file.isEmpty()) {
        err << "zonewright: samples/region.clt not found; give the file to show\n";
        return 1;
    }
    CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
    m_pMainWnd = &dlg;
    const bool loaded = dlg.OpenPath(file);
    if (!loaded) err << "zonewright: " << file << ": " << dlg.LoadFailure() << '\n';
    dlg.WaitForChecks(); // the problems panel is drawn too
    const bool written = WriteScreenshots(dlg, options.screenshot);
    m_pMainWnd = nullptr;
    return loaded && written ? 0 : 1;
}

bool CZonewrightApp::WriteScreenshots(CZonewrightDlg& dlg, const QString& out) {
    QString base = out;
    // "out/shot.PNG" becomes "out/shot", from which the names "out/shot-region.png" and so on are
    // built. Without the cut the extension would end up in the middle.
    if (base.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) base.chop(4);
    const QString folder = QFileInfo(base).absolutePath();
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "zonewright: cannot make the folder " << folder << '\n';
        return false;
    }
    dlg.setWindowState(Qt::WindowNoState);
    dlg.resize(kScreenshotSize.expandedTo(dlg.minimumSize()));
    dlg.show();
    bool ok = true;
    for (int tab = 0; tab < dlg.Tabs()->count(); ++tab) {
        dlg.Tabs()->setCurrentIndex(tab);
        // Each image shows a selection in its view, and the document panel shows that record.
        if (tab == 0) {
            dlg.TransportView()->SelectRecord(-1);
            dlg.RegionView()->SelectRegion(-1);
            dlg.RegionView()->SelectRegion(0);
        } else if (tab == 1) {
            dlg.TransportView()->SelectRecord(-1);
            dlg.TransportView()->SelectRecord(0);
        } else {
            dlg.GuildBuildingView()->SelectRecord(0);
        }
        // Lets pending layout, selection and paint events run, so that the image shows the tab as
        // it was just set up.
        processEvents();
        const QString path =
            QStringLiteral("%1-%2.png").arg(base, QLatin1String(kTabImageNames[tab]));
        if (!dlg.grab().save(path)) {
            QTextStream(stderr) << "zonewright: cannot write " << path << '\n';
            // A failed image does not stop the loop: the remaining ones are still tried and the
            // failure shows in the return value.
            ok = false;
        }
    }
    // The problems panel on its own, as the last tab left it.
    const QString problems = base + QStringLiteral("-problems.png");
    if (!dlg.DocumentView()->Problems()->grab().save(problems)) {
        QTextStream(stderr) << "zonewright: cannot write " << problems << '\n';
        ok = false;
    }
    dlg.hide();
    return ok;
}

// Candidates are tried in order and the first existing file wins. For a program in build/bin the
// first one climbs two levels, to samples/ beside the build folder. Needs the application object,
// which knows the program's folder.
QString CZonewrightApp::DefaultSample() {
    const QString exeDir = applicationDirPath();
    const QStringList candidates{
        exeDir + QStringLiteral("/../../samples/region.clt"), // build*/bin
        exeDir + QStringLiteral("/../samples/region.clt"),
        exeDir + QStringLiteral("/../share/zonewright/samples/region.clt"), // installed
        QStringLiteral(ZW_SOURCE_DIR "/samples/region.clt"),
    };
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
    return QString();
}
