// The application shell: start-up, the dialog's layout and keys, the commands as actions shared by
// the buttons, the menus and the keyboard, and the window commands with the about box.
#include "appfixture.h"

#include "aboutdlg.h"
#include "documentedit.h"
#include "documentpanel.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "transportpage.h"
#include "zonewrightdlg.h"
#include "zonewrightres.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QUndoStack>

#include <functional>

namespace {

// Runs `inspect` on the modal dialog that `open` brings up, then closes that dialog; returns
// false when no modal dialog came up.
bool WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect) {
    bool seen = false;
    // The order matters: open() is expected to block in the modal dialog's event loop, so the
    // inspection is queued first and runs from inside that loop.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        seen = true;
        inspect(modal);
        // open() returns only once the dialog has ended, so it is closed here. Whatever a caller
        // wants from the dialog has to be read within `inspect`.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    open();
    return seen;
}

} // namespace

// The tests work on real dialogs through their accessors, actions and synthetic input. Where a
// file has to be chosen they use ScriptedDialog, which answers from the paths it was given and
// cancels when it has none. A dialog starts minimised unless told otherwise, so tests that need
// its geometry or state ask for StartState::Normal.
class TestZonewrightDlg : public QObject {
    Q_OBJECT

private slots:
    void startUpState() {
        CZonewrightDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Zonewright"));
        // The window state is a set of flags, so the one of interest is masked out instead of
        // comparing the whole value.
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
        // Each control carries its fixed identifier.
        auto control = [&](int id) -> QWidget* {
            // A widget without the property gives 0 from toInt(), so 0 cannot serve as an
            // identifier here. The first match wins, so an identifier used twice would show up as
            // the wrong widget.
            for (QWidget* w : dlg.findChildren<QWidget*>())
                if (w->property("controlId").toInt() == id) return w;
            return nullptr;
        };
        QCOMPARE(control(1), dlg.OpenButton());
        QCOMPARE(control(2), dlg.SaveButton());
        QCOMPARE(control(1002), dlg.Tabs());
        QCOMPARE(control(1001), dlg.DocumentView());
        QVERIFY(!dlg.Document());
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 0);

        // The same class started with Normal must not carry the minimised flag.
        CZonewrightDlg restored(nullptr, CZonewrightDlg::StartState::Normal);
        QVERIFY(!(restored.windowState() & Qt::WindowMinimized));
    }

    void tabKeyFollowsTheFixedOrder() {
        // With a document, so that 保存 is enabled and takes the focus.
        QTemporaryDir dir;
        ScriptedDialog dlg({WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText())});
        dlg.OnOpen();
        // OnOpen() may return before the file is read. Until the read is done 保存 stays disabled,
        // and Tab would skip it.
        QVERIFY(WaitForRead(dlg));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OpenButton()->setFocus();
        QTest::keyClick(dlg.OpenButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.SaveButton());
        QTest::keyClick(dlg.SaveButton(), Qt::Key_Tab);
        // isAncestorOf() is false for the widget itself, so the focus has to be on a child inside
        // the tab widget. The step from 保存 leads straight there, past the other two buttons of the
        // row.
        QVERIFY(dlg.Tabs()->isAncestorOf(QApplication::focusWidget()));
    }

    void layoutKeepsTheControlsInPlace() {
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        dlg.show();
        // Positions are final only after the window has been shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.width() >= dlg.minimumWidth() && dlg.height() >= dlg.minimumHeight());
        // The buttons in a row at the top, in their order; the tabs under them at the left,
        // the document panel beside the tabs, both as high.
        const QPushButton* buttons[] = {dlg.OpenButton(), dlg.SaveButton(), dlg.SaveAsButton(),
                                        dlg.HistoryButton()};
        for (int i = 1; i < 4; ++i) {
            QCOMPARE(buttons[i]->y(), buttons[0]->y());
            // right() is the last column inside a rectangle, so the comparison rules out any
            // overlap: a button at x 10 with width 80 has right() 89, and the next one must start
            // at 90 or later.
            QVERIFY(buttons[i]->x() > buttons[i - 1]->geometry().right());
            QCOMPARE(buttons[i]->size(), buttons[0]->size());
        }
        const QRect tabs = dlg.Tabs()->geometry();
        const QRect panel = dlg.DocumentView()->geometry();
        QVERIFY(tabs.top() > dlg.OpenButton()->geometry().bottom());
        QCOMPARE(tabs.left(), dlg.OpenButton()->x());
        QVERIFY(panel.left() > tabs.right());
        QCOMPARE(panel.top(), tabs.top());
        QCOMPARE(panel.height(), tabs.height());

        // The views grow with the window; the buttons stay where they are.
        const QRect open = dlg.OpenButton()->geometry();
        dlg.resize(dlg.size() + QSize(300, 200));
        // Only the right and bottom edges move, so the tabs take all the extra width and height.
        // The check is repeated for a while because the layout may follow the resize a little
        // later.
        QTRY_COMPARE(dlg.Tabs()->geometry(), tabs.adjusted(0, 0, 300, 200));
        QCOMPARE(dlg.OpenButton()->geometry(), open);
        // The panel shifts right by 300 and keeps its width, while its height grows by 200: one at
        // x 500 with width 300 would end at x 800, still 300 wide.
        QCOMPARE(dlg.DocumentView()->geometry(), panel.translated(300, 0).adjusted(0, 0, 0, 200));
        // A wide page puts the map beside the list.
        auto* split = dlg.findChild<QSplitter*>(QStringLiteral("regionSplitter"));
        dlg.resize(1100, 700);
        QTRY_COMPARE(split->orientation(), Qt::Horizontal);
        dlg.resize(dlg.minimumSize());
        QTRY_COMPARE(split->orientation(), Qt::Vertical); // the least size: map below
    }

    void eachCommandIsOneActionForButtonsAndKeys() {
        QTemporaryDir dir;
        ScriptedDialog dlg({WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText())});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // Before a document, the file's commands wait; the buttons show what their actions say.
        const struct {
            QAbstractButton* button;
            Command command;
        } bound[] = {{dlg.OpenButton(), Command::Open},
                     {dlg.SaveButton(), Command::Save},
                     {dlg.SaveAsButton(), Command::SaveAs},
                     {dlg.HistoryButton(), Command::History},
                     {dlg.RegionView()->AddRegionButton(), Command::Add},
                     {dlg.RegionView()->DuplicateRegionButton(), Command::Duplicate},
                     {dlg.RegionView()->DeleteRegionButton(), Command::Delete},
                     {dlg.TransportView()->AddButton(), Command::Add},
                     {dlg.TransportView()->DeleteButton(), Command::Delete}};
        // Run again after each change of state, since a button that was set up correctly but does
        // not follow its action would pass a single check.
        auto same = [&] {
            for (const auto& b : bound) {
                QAction* action = dlg.CommandAction(b.command);
                if (b.button->isEnabled() != action->isEnabled() ||
                    b.button->toolTip() != action->toolTip())
                    return false;
            }
            return true;
        };
        QVERIFY(same());
        QVERIFY(!dlg.SaveButton()->isEnabled());
        QVERIFY(!dlg.RegionView()->AddRegionButton()->isEnabled());
        QCOMPARE(dlg.OpenButton()->toolTip(),
                 QStringLiteral("打开区域文件或软件包（Ctrl+O，Alt+O）"));
        // Every command's tooltip names each of its keys.
        for (int c = 0; c < kCommandCount; ++c) {
            const QAction* action = dlg.CommandAction(Command(c));
            for (const QKeySequence& key : action->shortcuts())
                QVERIFY2(action->toolTip().contains(key.toString(QKeySequence::NativeText)),
                         qPrintable(action->toolTip()));
        }

        QTest::keyClick(&dlg, Qt::Key_O, Qt::ControlModifier);
        // The key only starts the opening; the enabled states below are right only once the read
        // has finished.
        QVERIFY(WaitForRead(dlg));
        QVERIFY(dlg.Document());
        QVERIFY(same());
        QVERIFY(dlg.SaveButton()->isEnabled());
        QVERIFY(dlg.RegionView()->AddRegionButton()->isEnabled());
        // Adding needs just a document, but deleting needs a selected record as well, and none is
        // selected yet.
        QVERIFY(!dlg.RegionView()->DeleteRegionButton()->isEnabled());
        // Reading a file is not an edit, so there is nothing to undo.
        QVERIFY(!dlg.CommandAction(Command::Undo)->isEnabled());

        // The keys of the record commands work in the list: Ctrl+D duplicates, Delete removes.
        QTableView* list = dlg.RegionView()->List();
        // A table view receives its mouse input through the viewport, and visualRect() is in the
        // viewport's coordinates, so the click has to be sent there.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QCOMPARE(dlg.RegionView()->SelectedRegion(), 0);
        QVERIFY(same());
        QVERIFY(dlg.RegionView()->DeleteRegionButton()->isEnabled());
        QTest::keyClick(list, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(dlg.Document()->allRegions.size(), 4u);
        QVERIFY(dlg.CommandAction(Command::Undo)->isEnabled());
        QVERIFY(same());
        // No click comes in between: a region has to stay selected after the duplicate and after
        // this removal, or the next Delete would have nothing to act on. The count goes from 3 to
        // 4, back to 3, then to 2.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(dlg.Document()->allRegions.size(), 3u);
        QTest::mouseClick(dlg.RegionView()->DeleteRegionButton(), Qt::LeftButton);
        QCOMPARE(dlg.Document()->allRegions.size(), 2u);
        // One duplicate and two removals, each a single undo step, whether they came from a key or
        // a button.
        QCOMPARE(dlg.Edit()->Stack()->count(), 3);
        // On the Transport tab the same commands act on its boxes.
        dlg.Tabs()->setCurrentIndex(zw::kTransportTab);
        // The shared action follows the tab in front: with no box selected it is disabled,
        // whatever is selected on the Region tab.
        QVERIFY(!dlg.TransportView()->DeleteButton()->isEnabled());
        QTableWidget* boxes = dlg.TransportView()->Table();
        QTest::mouseClick(boxes->viewport(), Qt::LeftButton, {},
                          boxes->visualItemRect(boxes->item(1, 0)).center());
        QCOMPARE(dlg.TransportView()->SelectedRecord(), 1);
        QVERIFY(same());
        QTest::keyClick(boxes, Qt::Key_Delete);
        // One of the two boxes is gone and both regions are still there, so the key reached only
        // the tab in front.
        QCOMPARE(dlg.Document()->transportBoxes.size(), 1u);
        QCOMPARE(dlg.Document()->allRegions.size(), 2u);
    }

    void theListAndTheMapShowTheCommandsInTheirMenus() {
        QTemporaryDir dir;
        ScriptedDialog dlg({WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText())});
        dlg.resize(1100, 700);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        const QList<QAction*> list = dlg.RegionView()->List()->actions();
        for (Command c : {Command::Add, Command::Duplicate, Command::Delete})
            QVERIFY(list.contains(dlg.CommandAction(c)));
        // With this policy Qt builds the context menu from the widget's own actions, so an action
        // found in the list above is also an entry of the menu.
        QCOMPARE(dlg.RegionView()->List()->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(
            dlg.TransportView()->Table()->actions().contains(dlg.CommandAction(Command::Delete)));

        // A right click on the map opens its menu; its snapping entries show and set the map's.
        RegionMapView* map = dlg.RegionView()->Map();
        const QPoint at(map->width() / 2, map->height() / 2);
        // The event carries the same point twice, in the map's coordinates and on the screen.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, map->mapToGlobal(at));
        QApplication::sendEvent(map, &click);
        QTRY_VERIFY(dlg.MapMenu()->isVisible());
        QAction* grid = dlg.CommandAction(Command::GridSnap);
        QAction* vertex = dlg.CommandAction(Command::VertexSnap);
        QVERIFY(dlg.MapMenu()->actions().contains(grid));
        QVERIFY(dlg.MapMenu()->actions().contains(dlg.CommandAction(Command::Fit)));
        QCOMPARE(grid->isChecked(), map->GridSnap());
        QCOMPARE(vertex->isChecked(), map->VertexSnap());
        // The state is remembered so that the test holds whichever way snapping is set at the
        // start.
        const bool was = map->GridSnap();
        grid->trigger();
        QCOMPARE(map->GridSnap(), !was);
        // An open popup menu takes the keyboard, so it has to be gone before the key is sent to
        // the map.
        dlg.MapMenu()->hide();
        // The map's own key switches it back; the menu shows that the next time.
        map->setFocus();
        QTest::keyClick(map, Qt::Key_G);
        QCOMPARE(map->GridSnap(), was);
        QApplication::sendEvent(map, &click);
        QTRY_VERIFY(dlg.MapMenu()->isVisible());
        QCOMPARE(grid->isChecked(), was);
        dlg.MapMenu()->hide();

        // Zoom to the selection brings the selected region into view.
        dlg.RegionView()->SelectRegion(2);
        // The view is first put in a known place, so the result does not depend on where opening
        // the file left it.
        map->SetView(100, QPointF(0, 0));
        dlg.CommandAction(Command::ZoomToSelection)->trigger();
        // Two opposite corners of the map, turned into world coordinates, span what is visible.
        // QRectF::contains() also copes with a negative height, so the check holds even where the
        // world's y axis points up.
        const QRectF shown(map->ToWorld(QPointF(0, 0)),
                           map->ToWorld(QPointF(map->width(), map->height())));
        QVERIFY(shown.contains(QPointF(-200, -200)));
    }

    void enterRunsOpenAndNeverCloses() {
        ScriptedDialog dlg; // cancels every choice
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClick(&dlg, Qt::Key_Return);
        // The chooser notes a start directory for each time it is asked, so the length of that
        // list counts how often Open ran.
        QCOMPARE(dlg.chooser.startDirs.size(), 1);
        // Key_Enter is the key on the number pad and a different code from Key_Return, so both are
        // tried.
        QTest::keyClick(&dlg, Qt::Key_Enter);
        QCOMPARE(dlg.chooser.startDirs.size(), 2);
        QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.chooser.startDirs.size(), 3);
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
        // The numbers only tie a row to its case in the switch below; a new way to close needs
        // both a row and a case.
        QTest::newRow("Escape") << 0;
        QTest::newRow("close box") << 2;
        QTest::newRow("关闭 command") << 3;
    }
    void escapeAndCloseBoxEndTheDialog() {
        QFETCH(int, way);
        ScriptedDialog dlg; // cancels every choice
        // -1 is neither Rejected (0) nor Accepted (1), so a signal that never came is not taken
        // for a result.
        int finished = -1;
        connect(&dlg, &QDialog::finished, [&](int result) { finished = result; });
        dlg.show();
        switch (way) {
        case 0:
            QTest::keyClick(&dlg, Qt::Key_Escape);
            break;
        case 2:
            // For a visible QDialog, close() ends in reject(), which is why the dialog is shown
            // first and the same result is expected as for Escape.
            dlg.close();
            break;
        case 3:
            dlg.CommandAction(Command::Close)->trigger();
            break;
        }
        QCOMPARE(finished, int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
        // Ending the dialog must not set off Open, the default button, on the way.
        QCOMPARE(dlg.chooser.startDirs.size(), 0);
    }

    void contextMenuEndsWithSeparatorAndAboutEntry() {
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        const QList<QAction*> actions = dlg.ContextMenu()->actions();
        // Checked first because the next line indexes the entry before the last.
        QVERIFY(actions.size() >= 2);
        QVERIFY(actions[actions.size() - 2]->isSeparator());
        QCOMPARE(actions.last()->text(), QStringLiteral("关于 Zonewright(&A)..."));
        // The entry has to be the shared action itself and not a second one with the same text.
        QCOMPARE(actions.last(), dlg.CommandAction(Command::About));
        QCOMPARE(zw::Text(zw::kAboutEntry), actions.last()->text());

        dlg.show();
        // Right click and the menu key arrive as context-menu events; Shift+F10 is a shortcut.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(300, 10),
                                dlg.mapToGlobal(QPoint(300, 10)));
        QApplication::sendEvent(&dlg, &click);
        QTRY_VERIFY(dlg.ContextMenu()->isVisible());
        // Each way of opening the menu starts with the menu hidden and the window active again;
        // otherwise the next check could pass on the menu still open from the last one.
        dlg.ContextMenu()->hide();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // The menu key, pressed wherever the focus is.
        QTest::keyClick(dlg.OpenButton(), Qt::Key_Menu);
        QTRY_VERIFY(dlg.ContextMenu()->isVisible());
        dlg.ContextMenu()->hide();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClick(&dlg, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(dlg.ContextMenu()->isVisible());
        dlg.ContextMenu()->hide();
    }

    void aboutEntryShowsTheAboutBox() {
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        dlg.show();
        QString title, version, rights, ok;
        bool icon = false, okDefault = false;
        const bool shown = WhileModal([&] { dlg.ContextMenu()->actions().last()->trigger(); },
                                      [&](QWidget* modal) {
                                          // If this fails, only the lambda is left. The locals
                                          // then keep their empty values and the comparisons after
                                          // the call fail as well.
                                          QVERIFY(qobject_cast<CAboutDlg*>(modal));
                                          title = modal->windowTitle();
                                          auto label = [&](const char* name) {
                                              return modal->findChild<QLabel*>(QLatin1String(name));
                                          };
                                          // The texts are copied out now because they are compared
                                          // after the about box has been closed. The labels are
                                          // looked up by object name, so those names are part of
                                          // what this test relies on.
                                          version = label("aboutVersion")->text();
                                          rights = label("aboutRights")->text();
                                          icon = !label("aboutIcon")->pixmap().isNull();
                                          // Without a name findChild() returns the first button it
                                          // meets, so a second button in the box would call for a
                                          // name here.
                                          auto* button = modal->findChild<QPushButton*>();
                                          ok = button->text();
                                          okDefault = button->isDefault();
                                      });
        QVERIFY(shown);
        QCOMPARE(title, QStringLiteral("关于 Zonewright"));
        // The version is written out here, so this line has to change together with the version
        // number.
        QCOMPARE(version, QStringLiteral("Zonewright，1.0 版"));
        QVERIFY(!rights.isEmpty());
        QVERIFY(icon);
        QCOMPARE(ok, QStringLiteral("确定"));
        QVERIFY(okDefault);
    }

    void aboutBoxClosesWithItsButton() {
        CAboutDlg about;
        // Shown with show() and not exec(), the box runs no loop of its own, so the click and the
        // check can follow directly.
        about.show();
        int finished = -1;
        connect(&about, &QDialog::finished, [&](int result) { finished = result; });
        QTest::mouseClick(about.findChild<QPushButton*>(), Qt::LeftButton);
        QCOMPARE(finished, int(QDialog::Accepted));
    }

    void windowCommands_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("about");
        QTest::addColumn<int>("state"); // the window state after the command
        QTest::newRow("about") << int(Command::About) << true << int(Qt::WindowNoState);
        // The window is not minimised in this test, so Restore has nothing to change; bringing a
        // window back is tested on its own below.
        QTest::newRow("restore") << int(Command::Restore) << false << int(Qt::WindowNoState);
        QTest::newRow("minimise") << int(Command::Minimise) << false << int(Qt::WindowMinimized);
        QTest::newRow("maximise") << int(Command::Maximise) << false << int(Qt::WindowMaximized);
    }
    void windowCommands() {
        QFETCH(int, command);
        QFETCH(bool, about);
        QFETCH(int, state);
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        dlg.show();
        const bool shown =
            WhileModal([&] { dlg.CommandAction(Command(command))->trigger(); }, [](QWidget*) {});
        QCOMPARE(shown, about);
        QCOMPARE(int(dlg.windowState()), state);
        // Qt counts a minimised window as visible, so this holds in all four rows and fails only
        // if a command hides or closes the dialog.
        QVERIFY(dlg.isVisible());
    }

    void restoreCommandRestoresTheMinimisedWindow() {
        CZonewrightDlg dlg;
        dlg.show();
        // show() keeps the minimised state that the constructor set.
        QVERIFY(dlg.isMinimized());
        // Triggering a disabled action does nothing, so the command has to be enabled before it
        // can bring the window back.
        QVERIFY(dlg.CommandAction(Command::Restore)->isEnabled());
        dlg.CommandAction(Command::Restore)->trigger();
        QVERIFY(!dlg.isMinimized());
        // With the window restored the command has no more to do, and its action must have
        // followed the change of state by the time trigger() returns.
        QVERIFY(!dlg.CommandAction(Command::Restore)->isEnabled());
    }
};

// The moc code for the test class is included below this line because the class exists only in
// this source file.
ZW_APP_TEST_MAIN(TestZonewrightDlg)
#include "test_zonewrightdlg.moc"
