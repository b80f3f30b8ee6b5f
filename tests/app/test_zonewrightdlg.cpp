// The application shell: start-up, the dialog's layout and keys, the window commands with the
// about box, and the minimised icon.
#include "appfixture.h"

#include "aboutdlg.h"
#include "dialogunits.h"
#include "documentpanel.h"
#include "zonewrightdlg.h"
#include "zonewrightres.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace {

// Runs `inspect` on the modal dialog that `open` brings up, then closes that dialog; returns
// false when no modal dialog came up.
bool WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect) {
    bool seen = false;
    // Set before open() runs, because open() blocks in the modal dialog's event loop, and that
    // loop is what fires the timer.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        seen = true;
        inspect(modal);
        // Ending the dialog makes its modal loop return, which in turn lets open() return to this
        // function.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    open();
    return seen;
}

} // namespace

// Each test builds its own dialog. Without arguments CZonewrightDlg starts minimised, so tests of
// layout, focus or window state pass StartState::Normal. ScriptedDialog replaces the file chooser
// with a scripted one, whose startDirs list grows by one entry per question and so tells how often
// the user would have been asked for a file.
class TestZonewrightDlg : public QObject {
    Q_OBJECT

private slots:
    void startUpState() {
        CZonewrightDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Zonewright"));
        // The state is already set by the constructor, before the dialog is shown.
        QVERIFY(dlg.windowState() & Qt::WindowMinimized);
        QCOMPARE(dlg.OpenButton()->text(), QStringLiteral("打开"));
        QCOMPARE(dlg.SaveButton()->text(), QStringLiteral("保存"));
        QVERIFY(dlg.OpenButton()->isDefault());
        QVERIFY(!dlg.SaveButton()->isDefault());
        QCOMPARE(dlg.Tabs()->count(), 3);
        QCOMPARE(dlg.Tabs()->tabText(0), QStringLiteral("Region"));
        QCOMPARE(dlg.Tabs()->tabText(1), QStringLiteral("Transport"));
        QCOMPARE(dlg.Tabs()->tabText(2), QStringLiteral("GuildBuildings"));
        QVERIFY(!dlg.windowIcon().isNull());
        // Each control carries its template identifier.
        auto control = [&](int id) -> QWidget* {
            // A widget without the property reads as 0, so this lookup works only for identifiers
            // other than 0.
            for (QWidget* w : dlg.findChildren<QWidget*>())
                if (w->property("controlId").toInt() == id) return w;
            return nullptr;
        };
        QCOMPARE(control(zw::IDOK), dlg.OpenButton());
        // Save carries the cancel identifier, yet Escape must not press it:
        // escapeAndCloseBoxEndTheDialog expects the dialog to end without a file being asked for.
        QCOMPARE(control(zw::IDCANCEL), dlg.SaveButton());
        QCOMPARE(control(zw::IDC_TAB), dlg.Tabs());
        QCOMPARE(control(zw::IDC_DOCUMENT), dlg.DocumentView());
        QVERIFY(!dlg.Document());
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 0);

        CZonewrightDlg restored(nullptr, CZonewrightDlg::StartState::Normal);
        QVERIFY(!(restored.windowState() & Qt::WindowMinimized));
    }

    void tabKeyFollowsTheTemplateOrder() {
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        dlg.show();
        // Qt reports a focus widget only for the active window, so the key presses have to wait
        // for activation.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OpenButton()->setFocus();
        QTest::keyClick(dlg.OpenButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.SaveButton());
        QTest::keyClick(dlg.SaveButton(), Qt::Key_Tab);
        // The focus lands on a widget inside the tab control, such as its tab bar, so the test
        // accepts any descendant.
        QVERIFY(dlg.Tabs()->isAncestorOf(QApplication::focusWidget()));
    }

    void layoutFollowsTheTemplateInDialogUnits() {
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        // Dialog units depend on the font, so they are measured with the dialog's own one; another
        // font would give other pixels.
        const DialogUnits du(dlg.font());
        QVERIFY(du.CharWidth() > 0 && du.CharHeight() > 0);
        QCOMPARE(dlg.size(), du.Size(320, 200));
        QCOMPARE(dlg.OpenButton()->geometry(), du.Rect(7, 7, 50, 14));
        QCOMPARE(dlg.SaveButton()->geometry(), du.Rect(61, 7, 50, 14));
        QCOMPARE(dlg.Tabs()->geometry(), du.Rect(7, 25, 104, 168));
        // The numbers leave a margin of 7 units: 115 + 198 = 313 of 320 across, and 25 + 168 = 193
        // of 200 down.
        QCOMPARE(dlg.DocumentView()->geometry(), du.Rect(115, 25, 198, 168));

        // The views grow with the window; the buttons stay where they are.
        dlg.show();
        // Resized only after show(), because Qt holds back the resize event of a hidden widget
        // until it is shown.
        dlg.resize(dlg.size() + QSize(300, 200));
        QCOMPARE(dlg.OpenButton()->geometry(), du.Rect(7, 7, 50, 14));
        // The tabs take the whole extra width of 300 pixels, so the document view beside them
        // moves right by 300 and gains height only.
        QCOMPARE(dlg.Tabs()->geometry(), du.Rect(7, 25, 104, 168).adjusted(0, 0, 300, 200));
        QCOMPARE(dlg.DocumentView()->geometry(),
                 du.Rect(115, 25, 198, 168).translated(300, 0).adjusted(0, 0, 0, 200));
        // A wide page puts the map beside the list.
        auto* split = dlg.findChild<QSplitter*>(QStringLiteral("regionSplitter"));
        QCOMPARE(split->orientation(), Qt::Horizontal);
        // Going back to the template size has to turn the splitter again, so the direction follows
        // the current width and is not fixed after the first change.
        dlg.resize(du.Size(320, 200));
        QCOMPARE(split->orientation(), Qt::Vertical); // the template's narrow tab: map below
    }

    void dialogUnitsConvert_data() {
        QTest::addColumn<int>("charWidth");
        QTest::addColumn<int>("charHeight");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QRect>("pixels");
        // A classic 6 x 13 dialog font, and one whose quarters round half up.
        QTest::newRow("6x13") << 6 << 13 << QRect(7, 7, 50, 14) << QRect(11, 11, 75, 23);
        // Across, a unit is a quarter of the character width: 7 * 7 / 4 = 12.25 gives 12 and 104 *
        // 7 / 4 = 182. Down, it is an eighth of the height: 25 * 15 / 8 = 46.875 gives 47 and 168
        // * 15 / 8 = 315. The half that rounds up is in the row above: 7 * 6 / 4 = 10.5 gives 11.
        QTest::newRow("7x15") << 7 << 15 << QRect(7, 25, 104, 168) << QRect(12, 47, 182, 315);
        QTest::newRow("zero") << 7 << 15 << QRect(0, 0, 0, 0) << QRect(0, 0, 0, 0);
    }
    void dialogUnitsConvert() {
        QFETCH(int, charWidth);
        QFETCH(int, charHeight);
        QFETCH(QRect, units);
        QFETCH(QRect, pixels);
        // Giving the character size directly keeps the result independent of the fonts installed.
        const DialogUnits du(charWidth, charHeight);
        QCOMPARE(du.Rect(units.x(), units.y(), units.width(), units.height()), pixels);
    }

    void enterRunsOpenAndNeverCloses() {
        ScriptedDialog dlg; // cancels every choice
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // Return presses the default button, which is Open. The counts below are running totals,
        // so each step must add exactly one question.
        QTest::keyClick(&dlg, Qt::Key_Return);
        QCOMPARE(dlg.chooser.startDirs.size(), 1);
        // Qt::Key_Enter is the key on the number pad, a different code from Key_Return.
        QTest::keyClick(&dlg, Qt::Key_Enter);
        QCOMPARE(dlg.chooser.startDirs.size(), 2);
        QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);
        QCOMPARE(dlg.chooser.startDirs.size(), 3);
        // An ordinary QDialog closes when it is accepted; here the default button must leave it
        // open.
        QVERIFY(dlg.isVisible());
        // A cancelled Open changes nothing: there is still no document.
        QVERIFY(!dlg.Document());
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 0);
        // Ctrl+O opens too.
        QTest::keyClick(&dlg, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dlg.chooser.startDirs.size(), 4);
    }

    void escapeAndCloseBoxEndTheDialog_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Escape") << 0;
        QTest::newRow("close box") << 2;
        QTest::newRow("关闭 command") << 3;
    }
    void escapeAndCloseBoxEndTheDialog() {
        QFETCH(int, way);
        ScriptedDialog dlg; // cancels every choice
        // -1 is neither Accepted (1) nor Rejected (0), so a finished signal that never came shows
        // up in the comparison.
        int finished = -1;
        connect(&dlg, &QDialog::finished, [&](int result) { finished = result; });
        dlg.show();
        switch (way) {
        case 0:
            QTest::keyClick(&dlg, Qt::Key_Escape);
            break;
        case 2:
            // QDialog turns a close request into reject(), so this path ends with the same result
            // as Escape.
            dlg.close();
            break;
        case 3:
            dlg.OnSysCommand(zw::SC_CLOSE);
            break;
        }
        QCOMPARE(finished, int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
        // With no document open there is nothing to save, so closing must not ask for a file.
        QCOMPARE(dlg.chooser.startDirs.size(), 0);
    }

    void contextMenuEndsWithSeparatorAndAboutEntry() {
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        const QList<QAction*> actions = dlg.SystemMenu()->actions();
        QVERIFY(actions.size() >= 2);
        QVERIFY(actions[actions.size() - 2]->isSeparator());
        QCOMPARE(actions.last()->text(), QStringLiteral("关于 Zonewright(&A)..."));
        // The action carries the command number as its data, the same number that the window
        // command for the about box uses.
        QCOMPARE(actions.last()->data().toUInt(), zw::IDM_ABOUTBOX);
        QCOMPARE(zw::LoadStringResource(zw::IDS_ABOUTBOX), actions.last()->text());

        dlg.show();
        // Right click and the menu key arrive as context-menu events; Shift+F10 is a shortcut.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(300, 10),
                                dlg.mapToGlobal(QPoint(300, 10)));
        // The event is delivered at once, but the menu may come up later from the event loop,
        // hence the polling check that follows.
        QApplication::sendEvent(&dlg, &click);
        QTRY_VERIFY(dlg.SystemMenu()->isVisible());
        // An open popup takes the keyboard and mouse input, so it has to go before the next key is
        // tried.
        dlg.SystemMenu()->hide();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // The menu key, pressed wherever the focus is.
        QTest::keyClick(dlg.OpenButton(), Qt::Key_Menu);
        QTRY_VERIFY(dlg.SystemMenu()->isVisible());
        dlg.SystemMenu()->hide();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClick(&dlg, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(dlg.SystemMenu()->isVisible());
        dlg.SystemMenu()->hide();
    }

    void aboutEntryShowsTheAboutBox() {
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        dlg.show();
        // Filled in while the about box is open and compared afterwards, when the box has already
        // been closed.
        QString title, version, rights, ok;
        bool icon = false, okDefault = false;
        // trigger() does not return until the about box ends, and it is WhileModal that ends it.
        const bool shown = WhileModal([&] { dlg.SystemMenu()->actions().last()->trigger(); },
                                      [&](QWidget* modal) {
                                          // A failing check leaves only this callback; WhileModal
                                          // still closes the box, so the test cannot hang here.
                                          QVERIFY(qobject_cast<CAboutDlg*>(modal));
                                          title = modal->windowTitle();
                                          // The labels are looked up by object name, so a name
                                          // changed in the about box has to change here too.
                                          auto label = [&](const char* name) {
                                              return modal->findChild<QLabel*>(QLatin1String(name));
                                          };
                                          version = label("aboutVersion")->text();
                                          rights = label("aboutRights")->text();
                                          icon = !label("aboutIcon")->pixmap().isNull();
                                          // Without a name this yields the first push button
                                          // found, which is clear only as long as the box has a
                                          // single one.
                                          auto* button = modal->findChild<QPushButton*>();
                                          ok = button->text();
                                          okDefault = button->isDefault();
                                      });
        QVERIFY(shown);
        QCOMPARE(title, QStringLiteral("关于 Zonewright"));
        QCOMPARE(version, QStringLiteral("Zonewright，1.0 版"));
        QVERIFY(!rights.isEmpty());
        QVERIFY(icon);
        QCOMPARE(ok, QStringLiteral("确定"));
        QVERIFY(okDefault);
    }

    void aboutBoxClosesWithItsButton() {
        CAboutDlg about;
        // Shown with show() and not exec(), so the test keeps control and can click the button
        // itself.
        about.show();
        int finished = -1;
        connect(&about, &QDialog::finished, [&](int result) { finished = result; });
        QTest::mouseClick(about.findChild<QPushButton*>(), Qt::LeftButton);
        QCOMPARE(finished, int(QDialog::Accepted));
    }

    void windowCommandsByMask_data() {
        QTest::addColumn<unsigned>("id");
        QTest::addColumn<bool>("about");
        QTest::addColumn<int>("state"); // the window state after the command
        // The low four bits of a command are dropped before it is compared: 0x0013 and 0x001F both
        // become 0x0010, the about command, while 0x0020 stays a different one and does nothing.
        QTest::newRow("0x0010") << 0x0010u << true << int(Qt::WindowNoState);
        QTest::newRow("0x0013 (low bits belong to the system)")
            << 0x0013u << true << int(Qt::WindowNoState);
        QTest::newRow("0x001F") << 0x001Fu << true << int(Qt::WindowNoState);
        QTest::newRow("0x0020") << 0x0020u << false << int(Qt::WindowNoState);
        QTest::newRow("0x0000") << 0x0000u << false << int(Qt::WindowNoState);
        QTest::newRow("minimise") << zw::SC_MINIMIZE << false << int(Qt::WindowMinimized);
        QTest::newRow("maximise") << zw::SC_MAXIMIZE << false << int(Qt::WindowMaximized);
        // The same masking applies to the system's own commands, so two added to the minimise
        // command still minimises.
        QTest::newRow("minimise + 2") << zw::SC_MINIMIZE + 2 << false << int(Qt::WindowMinimized);
    }
    void windowCommandsByMask() {
        QFETCH(unsigned, id);
        QFETCH(bool, about);
        QFETCH(int, state);
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        dlg.show();
        // The empty callback is enough, as only the question whether a modal dialog came up
        // matters here.
        const bool shown = WhileModal([&] { dlg.OnSysCommand(id); }, [](QWidget*) {});
        QCOMPARE(shown, about);
        // The whole state value is compared, so an additional flag would fail the row too.
        QCOMPARE(int(dlg.windowState()), state);
        // A minimised window still counts as visible in Qt; the check shows that no command closed
        // or hid the dialog.
        QVERIFY(dlg.isVisible());
    }

    void restoreCommandRestoresTheMinimisedWindow() {
        CZonewrightDlg dlg;
        dlg.show();
        QVERIFY(dlg.isMinimized());
        dlg.OnSysCommand(zw::SC_RESTORE);
        QVERIFY(!dlg.isMinimized());
    }

    void minimisedIconOrigin_data() {
        QTest::addColumn<QSize>("client");
        QTest::addColumn<QSize>("icon");
        QTest::addColumn<QPoint>("origin");
        // Each axis is (client - icon + 1) / 2 in whole numbers: (100 - 32 + 1) / 2 = 34 and (50 -
        // 32 + 1) / 2 = 9.
        QTest::newRow("100x50") << QSize(100, 50) << QSize(32, 32) << QPoint(34, 9);
        // The added 1 pushes an odd remainder up: 101 - 32 = 69, and 70 / 2 = 35.
        QTest::newRow("odd rounds up") << QSize(101, 51) << QSize(32, 32) << QPoint(35, 10);
        QTest::newRow("exact fit") << QSize(32, 32) << QSize(32, 32) << QPoint(0, 0);
        // Here the added 1 makes the numerator 0, so an icon one pixel too large still starts at
        // the corner.
        QTest::newRow("one short") << QSize(31, 31) << QSize(32, 32) << QPoint(0, 0);
        // Division truncates towards zero: (20 - 32 + 1) / 2 is -5, not -6.
        QTest::newRow("smaller than icon") << QSize(20, 20) << QSize(32, 32) << QPoint(-5, -5);
        // (0 - 16 + 1) / 2 is -15 / 2, which truncates to -7.
        QTest::newRow("empty client") << QSize(0, 0) << QSize(16, 16) << QPoint(-7, -7);
    }
    void minimisedIconOrigin() {
        QFETCH(QSize, client);
        QFETCH(QSize, icon);
        QFETCH(QPoint, origin);
        QCOMPARE(MinimisedIconOrigin(client, icon), origin);
    }

    void minimisedWindowPaintsItsIconCentred() {
        CZonewrightDlg dlg;
        QVERIFY(dlg.isMinimized());
        dlg.resize(dlg.minimumSize());
        QImage image(dlg.size(), QImage::Format_ARGB32);
        // Magenta marks pixels that were never painted, so a background left undrawn fails the
        // comparisons below.
        image.fill(Qt::magenta);
        // The dialog's own painting only, without its controls.
        dlg.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        const int cx = dlg.style()->pixelMetric(QStyle::PM_LargeIconSize);
        // The expected place comes from the same function that the table above checks with fixed
        // numbers.
        const QPoint origin = MinimisedIconOrigin(dlg.size(), QSize(cx, cx));
        const QColor background = dlg.palette().window().color();
        QCOMPARE(image.pixelColor(1, 1), background);
        // Relies on the icon having a pixel at its centre that differs from the window colour; a
        // new icon with a transparent middle would fail here.
        QVERIFY(image.pixelColor(origin + QPoint(cx / 2, cx / 2)) != background);
        // Two pixels left of the icon at half its height must still be background, which catches
        // an icon drawn too far left or too large.
        QCOMPARE(image.pixelColor(origin + QPoint(-2, cx / 2)), background);
    }
};

ZW_APP_TEST_MAIN(TestZonewrightDlg)
#include "test_zonewrightdlg.moc"
