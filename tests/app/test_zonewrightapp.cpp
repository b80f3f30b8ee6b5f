// The application object: its start-up and end, the command line, and the screenshots.
#include "appfixture.h"

#include "aboutdlg.h"
#include "zonewrightdlg.h"
#include "zonewrightres.h"

#include "region/region.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <vector>

// The tests reach the application object in three ways: through InitInstance() inside this
// process, through the static functions of CZonewrightApp, and by starting the built program as a
// child whose output and exit code they read. The tests inside this process share one application
// object and one settings store, so a test that writes settings has to clear them again before it
// ends.
class TestZonewrightApp : public QObject {
    Q_OBJECT

    CZonewrightApp* app() const {
        // The cast is not checked at run time, so these tests have to run under a main that
        // creates a CZonewrightApp and not a plain QApplication.
        return static_cast<CZonewrightApp*>(QCoreApplication::instance());
    }

private slots:
    void applicationRunsTheDialogMinimisedAndEndsWithIt() {
        auto* app = static_cast<CZonewrightApp*>(QCoreApplication::instance());
        bool seen = false;
        // InitInstance() does not return while the dialog is up, so the checks are queued first
        // and run from the dialog's own event loop. A failed QVERIFY leaves only this lambda;
        // `seen` is set after the checks, so it also tells whether they all passed.
        QTimer::singleShot(0, [&] {
            CZonewrightDlg* dlg = app->MainWindow();
            QVERIFY(dlg);
            QCOMPARE(QApplication::activeModalWidget(), dlg);
            QVERIFY(dlg->isMinimized());
            seen = true;
            dlg->reject();
        });
        // The default options leave the window minimised. The call comes back once reject() has
        // ended the dialog, and by then MainWindow() has to be null again.
        QCOMPARE(app->InitInstance(ZonewrightOptions()), false);
        QVERIFY(seen);
        QVERIFY(!app->MainWindow());
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Zonewright"));
        // Only the end of the path is compared, as the folder before it depends on the user's
        // configuration directory.
        QVERIFY2(QSettings().fileName().endsWith(QStringLiteral("/Zonewright/Zonewright.conf")),
                 qPrintable(QSettings().fileName()));
    }

    // Settings kept under the old organisation move to ours once, and never over ours.
    void oldSettingsMoveOnce() {
        // The move must find no settings of ours, because it does not write over existing ones.
        QSettings().clear();
        const QString oldOrganization = QStringLiteral("应用程序向导生成的本地应用程序");
        QString oldFile;
        {
            QSettings old(oldOrganization, QStringLiteral("Zonewright"));
            old.setValue(QStringLiteral("Open/LastDirectory"), QStringLiteral("/old/place"));
            // Bytes that are not text show that a binary value such as the layout survives the
            // move as well as a string does.
            old.setValue(QStringLiteral("Window/Layout"), QByteArray("\x01\x02"));
            // sync() puts the values on disk now. The file's name is kept outside the block
            // because the QSettings object is gone when the test looks for the file.
            old.sync();
            oldFile = old.fileName();
        }
        QVERIFY(QFileInfo::exists(oldFile));
        QVERIFY(CZonewrightApp::MoveOldSettings());
        QSettings ours;
        QCOMPARE(ours.value(QStringLiteral("Open/LastDirectory")).toString(),
                 QStringLiteral("/old/place"));
        QCOMPARE(ours.value(QStringLiteral("Window/Layout")).toByteArray(), QByteArray("\x01\x02"));
        // The old file has to be gone: the settings are moved, not copied.
        QVERIFY(!QFileInfo::exists(oldFile));
        {
            // The old file comes back with another value. The block ends before the next call so
            // that the object's destructor writes "/later" to disk; the second move must then
            // return false and leave "/old/place" in ours.
            QSettings back(oldOrganization, QStringLiteral("Zonewright"));
            back.setValue(QStringLiteral("Open/LastDirectory"), QStringLiteral("/later"));
        }
        QVERIFY(!CZonewrightApp::MoveOldSettings());
        QCOMPARE(QSettings().value(QStringLiteral("Open/LastDirectory")).toString(),
                 QStringLiteral("/old/place"));
        // Without this, the tests that run later would start with the directory and layout written
        // here.
        QSettings().clear();
    }

    void startsWithTheFileGiven() {
        QTemporaryDir dir;
        const QString path = WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText());
        ZonewrightOptions options;
        options.startNormal = true;
        options.file = path;
        bool restored = false;
        // -1 stands for no document, which keeps that case apart from a document with no regions.
        // Both results are copied to locals because the dialog is gone by the time they are
        // compared.
        int regions = -1;
        QTimer::singleShot(0, [&] {
            CZonewrightDlg* dlg = app()->MainWindow();
            restored = !dlg->isMinimized();
            regions = dlg->Document() ? int(dlg->Document()->allRegions.size()) : -1;
            dlg->reject();
        });
        QCOMPARE(app()->InitInstance(options), false);
        QVERIFY(restored);
        QCOMPARE(regions, 3);
        // The document has to be freed together with the dialog that opened it.
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 0);
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("normal");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<QString>("file");
        const QString zw = QStringLiteral("zonewright");
        // The first argument is the program's name, as in argv, so a command line without
        // arguments is a list of one.
        QTest::newRow("none") << QStringList{zw} << true << false << QString() << QString();
        QTest::newRow("--normal") << QStringList{zw, QStringLiteral("--normal")} << true << true
                                  << QString() << QString();
        QTest::newRow("file") << QStringList{zw, QStringLiteral("--normal"),
                                             QStringLiteral("a/region.clt")}
                              << true << true << QString() << QStringLiteral("a/region.clt");
        // The option takes the next word as its value: "out.png" becomes the screenshot's name,
        // and only "f.clt" is left to be the file.
        QTest::newRow("screenshot")
            << QStringList{zw, QStringLiteral("--screenshot"), QStringLiteral("out.png"),
                           QStringLiteral("f.clt")}
            << true << false << QStringLiteral("out.png") << QStringLiteral("f.clt");
        // In the rows with ok false, the last three columns are only fillers, since the test
        // returns once it has seen an error text.
        QTest::newRow("two files") << QStringList{zw, QStringLiteral("a"), QStringLiteral("b")}
                                   << false << false << QString() << QString();
        QTest::newRow("unknown option") << QStringList{zw, QStringLiteral("--bogus")} << false
                                        << false << QString() << QString();
        QTest::newRow("screenshot without name") << QStringList{zw, QStringLiteral("--screenshot")}
                                                 << false << false << QString() << QString();
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        ZonewrightOptions options;
        QString error;
        QCOMPARE(app()->ParseCommandLine(args, &options, &error), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(options.startNormal, "normal");
        QTEST(options.screenshot, "screenshot");
        QTEST(options.file, "file");
    }

    void theAboutBoxSaysTheBuildsVersion() {
        // The version is compared with the macro handed to the test, so a new version number needs
        // no change here.
        QCOMPARE(zw::Version(), QStringLiteral(ZW_TEST_VERSION));
        QCOMPARE(CAboutDlg::VersionText(), QStringLiteral("Zonewright，%1 版").arg(zw::Version()));
    }

    // The program itself without a display: help, the version and bad options answer on the
    // terminal with exit 0 or 2, screenshots pick the offscreen platform, and the window says
    // it needs a display instead of aborting inside the toolkit, also when the display named
    // does not answer.
    void commandLineWithoutADisplay_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--version") << QString() << QStringList{QStringLiteral("--version")} << 0
                                   << QStringLiteral("Zonewright " ZW_TEST_VERSION) << QString();
        QTest::newRow("--help") << QString() << QStringList{QStringLiteral("--help")} << 0
                                << QStringLiteral("--screenshot") << QString();
        QTest::newRow("--bogus") << QString() << QStringList{QStringLiteral("--bogus")} << 2
                                 << QString() << QStringLiteral("bogus");
        // A rejected command line puts text naming --screenshot on standard error, where --help
        // puts it on standard output.
        QTest::newRow("-V") << QString() << QStringList{QStringLiteral("-V")} << 2 << QString()
                            << QStringLiteral("--screenshot");
        QTest::newRow("two files")
            << QString() << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 2 << QString()
            << QStringLiteral("--screenshot");
        // Without dashes "help" is a file name, so the command line is accepted and the program
        // gets as far as needing a window.
        QTest::newRow("window") << QString() << QStringList{QStringLiteral("help")} << 2
                                << QString() << QStringLiteral("DISPLAY");
        // No server answers on display 9999 of this machine.
        QTest::newRow("silent display") << QStringLiteral(":9999") << QStringList() << 2
                                        << QString() << QStringLiteral("cannot be reached");
    }
    void commandLineWithoutADisplay() {
        QFETCH(QStringList, args);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each of these could give the child a platform inherited from the test's own run, for
        // instance QT_QPA_PLATFORM=offscreen, so all three are removed.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        QFETCH(QString, display);
        if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zonewright"), args);
        // This is false both when the program could not be started and when it still runs after 30
        // seconds. The exit status is checked before the code because the code of a crashed
        // process means nothing.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QTEST(program.exitCode(), "exitCode");
        QFETCH(QString, out);
        QFETCH(QString, err);
        QVERIFY2(QString::fromUtf8(program.readAllStandardOutput()).contains(out), qPrintable(out));
        QVERIFY2(QString::fromUtf8(program.readAllStandardError()).contains(err), qPrintable(err));
    }

    void screenshotsWithoutADisplay() {
        QTemporaryDir dir;
        const QString path = WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        program.setProcessEnvironment(env);
        program.start(
            QCoreApplication::applicationDirPath() + QStringLiteral("/zonewright"),
            {QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("s.png")), path});
        QVERIFY(program.waitForFinished(30000));
        // What the program said, for a run that ends otherwise (a sanitizer's report, say).
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
                 err.constData());
        // size() is 0 for a missing file too, so one check covers both a missing and an empty
        // image. The tab's name goes before the suffix: s.png gives s-region.png.
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("s-region.png"))).size() > 0);
    }

    void screenshotsOnePerTabAndTheProblems() {
        QTemporaryDir dir;
        const QString path = WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText());
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        QVERIFY(dlg.OpenPath(path));
        QVERIFY(CZonewrightApp::WriteScreenshots(dlg, dir.filePath(QStringLiteral("shot.png"))));
        for (const char* tab : {"region", "transport", "guildbuildings"}) {
            const QImage image(dir.filePath(QStringLiteral("shot-%1.png").arg(QLatin1String(tab))));
            QVERIFY2(!image.isNull(), tab);
            QVERIFY(image.width() >= dlg.minimumWidth());
        }
        // The problems get an image of their own besides the three tabs.
        QVERIFY(!QImage(dir.filePath(QStringLiteral("shot-problems.png"))).isNull());
        // The name passed in is only a pattern for the others; no image is written under it.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("shot.png"))));
    }

    void screenshotsMakeTheirFolderOrFail() {
        QTemporaryDir dir;
        // No document is opened here, so the images also have to work for an empty window.
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        QVERIFY(
            CZonewrightApp::WriteScreenshots(dlg, dir.filePath(QStringLiteral("new/shot.png"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("new/shot-region.png"))));
        // A file where the folder should be.
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // "file" exists as an ordinary file, so no folder of that name can be made and the call
        // has to report failure.
        QVERIFY(
            !CZonewrightApp::WriteScreenshots(dlg, dir.filePath(QStringLiteral("file/shot.png"))));
    }

    void bundledSampleIsFound() {
        const QString sample = CZonewrightApp::DefaultSample();
        QVERIFY(sample.endsWith(QStringLiteral("samples/region.clt")));
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        // OpenPath() gives its result directly, so the document can be used on the next line; on
        // failure the reason it recorded is printed.
        QVERIFY2(dlg.OpenPath(sample), qPrintable(dlg.LoadFailure()));
        QVERIFY(dlg.Document()->allRegions.size() > 0);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// below, after the class it needs.
ZW_APP_TEST_MAIN(TestZonewrightApp)
#include "test_zonewrightapp.moc"
