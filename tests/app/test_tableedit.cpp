// Editing in the Transport and GuildBuildings tables with real keys and clicks: cells take
// valid numbers as undo steps and refuse other text in place, records are added, duplicated
// and deleted, and box indices follow positions.
#include "appfixture.h"

#include "documentedit.h"
#include "guildbuildingpage.h"
#include "regionpage.h"
#include "transportpage.h"

#include "documentpanel.h"
#include "include/vtextconv.h"
#include "recordfields.h"

#include "region/region.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QUndoStack>

// Drives the editing dialog through its tables and checks the document, the table cells and the
// undo stack against each other. The tests share one pattern: write a region file into the shared
// temporary folder, give its path to a ScriptedDialog as the chooser's answer, show and activate
// the window, open, wait for the read, then type or click. Input goes through focused widgets, so
// the window must be active and the right tab current before a cell is edited. The tests use
// different subfolders and the settings are cleared before each one, so none depends on what
// another left behind.
class TestTableEdit : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // QTest calls this before each test function and each data row, so stored settings cannot
    // carry over from one row to the next.
    void init() { QSettings().clear(); }

    // Columns count across the record: 0 is the index, 1 to 5 are valueA to valueE, 6 to 8 are
    // vectorA and 9 to 11 are vectorB, which makes vectorB.y column 10. A row that is taken has no
    // reason; a refused one gives a part of the message expected.
    void cellsTakeValidNumbersAndRefuseTheRest_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("reason");
        QTest::newRow("valueA 42") << 1 << QStringLiteral("42") << true << QString();
        // The blanks round -7 are part of the input: the cell has to accept them and hold the
        // plain number.
        QTest::newRow("valueE -7") << 5 << QStringLiteral(" -7 ") << true << QString();
        QTest::newRow("vectorB.y 2.5") << 10 << QStringLiteral("2.5") << true << QString();
        QTest::newRow("valueA abc")
            << 1 << QStringLiteral("abc") << false << QStringLiteral("不是整数");
        QTest::newRow("valueB 1.5")
            << 2 << QStringLiteral("1.5") << false << QStringLiteral("不是整数");
        QTest::newRow("vectorA.x x")
            << 6 << QStringLiteral("x") << false << QStringLiteral("不是有限的数");
        // 1e40 is an ordinary double but lies beyond the largest float, about 3.4e38, so a check
        // made only on the parsed double would let it through.
        QTest::newRow("vectorA.z 1e40")
            << 8 << QStringLiteral("1e40") << false << QStringLiteral("不是有限的数");
        // Qt's number parsing accepts nan, so successful parsing alone is not enough to take a
        // value.
        QTest::newRow("vectorA.z nan")
            << 8 << QStringLiteral("nan") << false << QStringLiteral("不是有限的数");
    }
    // Runs once per data row. A taken value must modify the document and come back out with one
    // undo; a refused one must leave the cell and the document alone and say why.
    void cellsTakeValidNumbersAndRefuseTheRest() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QString, reason);
        const QString path =
            WriteRegionFile(dir, QStringLiteral("cells/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // The tab has to be in front first, because a widget on a hidden tab cannot hold the
        // keyboard focus that typing into a cell needs.
        dlg.Tabs()->setCurrentIndex(1);
        TransportPage* page = dlg.TransportView();
        QTableWidget* table = page->Table();
        const QVariant before = table->item(0, column)->data(Qt::DisplayRole);

        TypeIntoCell(table, 0, column, text);
        // The single entry comes from the OnOpen call above; an Enter that got through to the Open
        // button would make it 2.
        QCOMPARE(dlg.chooser.startDirs.size(), 1); // Enter never ran Open
        const QVariant after = table->item(0, column)->data(Qt::DisplayRole);
        QCOMPARE(dlg.IsModified(), taken);
        if (taken) {
            // Compared as numbers, not as text, so " -7 " matches a cell that shows -7.
            QCOMPARE(after.toDouble(), text.trimmed().toDouble());
            QVERIFY(page->Refusal().isEmpty());
            // The undo key goes to the dialog itself, and a single press must bring back the old
            // value: one edit is one step.
            QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(table->item(0, column)->data(Qt::DisplayRole), before);
        } else {
            QCOMPARE(after, before);
            QVERIFY2(page->Refusal().contains(reason), qPrintable(page->Refusal()));
            // The message must also name the column by its header text, so the user can tell which
            // cell was meant.
            QVERIFY(page->Refusal().contains(table->horizontalHeaderItem(column)->text()));
        }
    }

    // A box's index is its position in the list, so typing 5 into box 1 must leave 1 there. The
    // attempt is answered with a refusal, not silently dropped.
    void theIndexColumnIsNotEdited() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("index/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        dlg.Tabs()->setCurrentIndex(1);
        TypeIntoCell(dlg.TransportView()->Table(), 1, 0, QStringLiteral("5"));
        QCOMPARE(dlg.Document()->transportBoxes[1]->index, 1);
        QVERIFY(!dlg.IsModified());
        QVERIFY(!dlg.TransportView()->Refusal().isEmpty());
    }

    // Follows valueA through the list to see which box is where. From two boxes, the second with
    // 21, adding after box 0 puts 21 at position 2, duplicating that gives 21 at 2 and 3, and
    // deleting box 0 leaves 0, 21, 21.
    void boxesAreAddedDuplicatedAndDeletedWithTheirIndices() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("boxes/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        dlg.Tabs()->setCurrentIndex(1);
        TransportPage* page = dlg.TransportView();
        QTableWidget* table = page->Table();
        // No record has been chosen yet, so there is nothing for Delete to act on.
        QVERIFY(!page->DeleteButton()->isEnabled());

        page->SelectRecord(0);
        QTest::mouseClick(page->AddButton(), Qt::LeftButton); // after the selected box
        // Held across the edits below, which change this Region in place; opening another file
        // would call for asking the dialog again.
        const Region* doc = dlg.Document();
        QCOMPARE(doc->transportBoxes.size(), 3u);
        QCOMPARE(table->rowCount(), 3);
        // An insertion in the middle shifts the boxes after it, so the indices are checked along
        // the whole list and not just on the new box.
        for (uint32_t i = 0; i < doc->transportBoxes.size(); ++i)
            QCOMPARE(doc->transportBoxes[i]->index, int(i));
        QCOMPARE(doc->transportBoxes[1]->valueA, 0);
        QCOMPARE(doc->transportBoxes[2]->valueA, 21);
        // The new box becomes the selected one, ready to be filled in.
        QCOMPARE(page->SelectedRecord(), 1);

        page->SelectRecord(2);
        QTest::mouseClick(page->DuplicateButton(), Qt::LeftButton);
        QCOMPARE(doc->transportBoxes.size(), 4u);
        QCOMPARE(doc->transportBoxes[3]->valueA, 21);
        // The copy takes over the values but not the index: it gets 3 from its own position, not
        // the 2 of its source.
        QCOMPARE(doc->transportBoxes[3]->index, 3);

        page->SelectRecord(0);
        QTest::mouseClick(page->DeleteButton(), Qt::LeftButton);
        QCOMPARE(doc->transportBoxes.size(), 3u);
        QCOMPARE(doc->transportBoxes[0]->valueA, 0);
        for (uint32_t i = 0; i < doc->transportBoxes.size(); ++i)
            QCOMPARE(doc->transportBoxes[i]->index, int(i));
        // Add, duplicate and delete are one step apiece; the renumbering that goes with them must
        // not show up as further steps.
        QCOMPARE(dlg.Edit()->Stack()->count(), 3);

        // Saved and read again, the boxes are as shown.
        QVERIFY(dlg.OnSave());
        // A fresh Region reads the file from disk, so the check cannot be met by what the dialog
        // still holds in memory. QString stores UTF-16, which is why the cast to char16_t only
        // changes the pointer's type.
        Region reread;
        QVERIFY(reread.Load(VToString(reinterpret_cast<const char16_t*>(path.utf16()))));
        QCOMPARE(reread.transportBoxes.size(), 3u);
        QCOMPARE(reread.transportBoxes[2]->valueA, 21);
    }

    // The same edit, add and delete on the third tab. The count goes from 1 to 2 and back to 1,
    // and the table's rows must follow the document.
    void guildBuildingsAreEditedAddedAndDeleted() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("guild/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        dlg.Tabs()->setCurrentIndex(2);
        GuildBuildingPage* page = dlg.GuildBuildingView();
        TypeIntoCell(page->Table(), 0, 3, QStringLiteral("-12.25")); // vectorA.x
        // -12.25 is exact in binary, so the float can be compared without rounding trouble; keep
        // to such values when changing the number.
        QCOMPARE(dlg.Document()->guildBuildings[0]->vectorA.x, -12.25f);
        QTest::mouseClick(page->AddButton(), Qt::LeftButton);
        QCOMPARE(dlg.Document()->guildBuildings.size(), 2u);
        page->SelectRecord(0);
        QTest::mouseClick(page->DeleteButton(), Qt::LeftButton);
        QCOMPARE(dlg.Document()->guildBuildings.size(), 1u);
        QCOMPARE(dlg.Document()->guildBuildings[0]->valueA, 0);
        QCOMPARE(page->Table()->rowCount(), 1);
    }

    // Mixes accepted and refused edits in one session, so that the undo count at the end shows
    // that the refused ones left no step.
    void regionsAreRenamedRetypedAndTheirPointsEdited() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("regions/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.resize(1100, 700);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        RegionPage* page = dlg.RegionView();
        QTableView* list = page->List();
        const Region* doc = dlg.Document();

        TypeIntoCell(list, 0, 0, QStringLiteral("南门"));
        QCOMPARE(ToQString(doc->allRegions[0]->name), QStringLiteral("南门"));
        TypeIntoCell(list, 0, 1, QStringLiteral("x1"));
        QVERIFY2(page->Refusal().contains(QStringLiteral("不是整数")), qPrintable(page->Refusal()));
        QCOMPARE(doc->allRegions[0]->type, 0);
        TypeIntoCell(list, 0, 1, QStringLiteral("1"));
        QCOMPARE(doc->allRegions[0]->type, 1);
        // Retyping has to keep the separate list of type one regions in step with allRegions: the
        // region just changed joins the one already there.
        QCOMPARE(doc->typeOneRegions.size(), 2u);
        // The accepted value also clears the refusal left by "x1".
        QVERIFY(page->Refusal().isEmpty());

        page->SelectRegion(0);
        QTableWidget* points = page->PointTable();
        // In the point table column 1 is x and column 3 is z; the row is the point's position.
        TypeIntoCell(points, 1, 1, QStringLiteral("150.5"));
        QCOMPARE(doc->allRegions[0]->points[1].x, 150.5f);
        TypeIntoCell(points, 1, 3, QStringLiteral("inf"));
        QVERIFY(page->Refusal().contains(QStringLiteral("不是有限的数")));
        QCOMPARE(doc->allRegions[0]->points[1].z, 0.0f);
        // Refusing z must not disturb the x accepted just before in the same row.
        QCOMPARE(points->item(1, 1)->data(Qt::DisplayRole).toDouble(), 150.5);
        QCOMPARE(dlg.chooser.startDirs.size(), 1); // no Enter reached Open

        // Insert a point after point 0, halfway to point 1; delete it again; a region keeps 3.
        points->selectRow(0);
        QTest::mouseClick(page->InsertPointButton(), Qt::LeftButton);
        QCOMPARE(doc->allRegions[0]->points.size(), 4u);
        // Halfway between x = 0 and the edited x = 150.5: (0 + 150.5) / 2 = 75.25.
        QCOMPARE(doc->allRegions[0]->points[1].x, 75.25f);
        QCOMPARE(points->rowCount(), 4);
        points->selectRow(1);
        QTest::mouseClick(page->DeletePointButton(), Qt::LeftButton);
        QCOMPARE(doc->allRegions[0]->points.size(), 3u);
        points->selectRow(0);
        QTest::mouseClick(page->DeletePointButton(), Qt::LeftButton);
        // Three points are the least a region may have, so the second deletion changes nothing and
        // is refused.
        QCOMPARE(doc->allRegions[0]->points.size(), 3u);
        QVERIFY(!page->Refusal().isEmpty());

        // Every step undoes.
        const int steps = dlg.Edit()->Stack()->count();
        // The five are the rename, the type, the x value, the inserted point and the deleted
        // point. "x1", "inf" and the refused deletion add none.
        QCOMPARE(steps, 5);
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(ToQString(doc->allRegions[0]->name), QStringLiteral("城门"));
        QCOMPARE(doc->allRegions[0]->points[1].x, 100.0f);
        // Undoing back to the state that was read makes the document count as unmodified again.
        QVERIFY(!dlg.IsModified());
    }

    // Starts from three regions and checks where a new, a copied and a deleted one leave the list
    // and the selection.
    void regionsAreAddedDuplicatedAndDeleted() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("addregion/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.resize(1100, 700);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        RegionPage* page = dlg.RegionView();
        const Region* doc = dlg.Document();
        page->SelectRegion(0);
        QTest::mouseClick(page->AddRegionButton(), Qt::LeftButton);
        QCOMPARE(doc->allRegions.size(), 4u);
        // The new region goes in directly after the selected one and is selected, which moves the
        // old regions 1 and 2 to 2 and 3.
        QCOMPARE(page->SelectedRegion(), 1);
        QCOMPARE(ToQString(doc->allRegions[1]->name), QStringLiteral("新区域"));
        QCOMPARE(doc->allRegions[1]->points.size(), 3u);
        QCOMPARE(page->List()->model()->rowCount(), 4);

        page->SelectRegion(2);
        QTest::mouseClick(page->DuplicateRegionButton(), Qt::LeftButton);
        QCOMPARE(doc->allRegions.size(), 5u);
        // Named apart and one grid step off, so that it is seen and is not a duplicate name.
        QCOMPARE(ToQString(doc->allRegions[3]->name), QStringLiteral("东 市 副本"));
        // The step is asked from the map, not written as a number, because it is the map's own
        // grid that decides the offset from the source's 200.
        QCOMPARE(doc->allRegions[3]->points[0].x, 200.0f + float(page->Map()->GridStep()));
        QCOMPARE(doc->allRegions[3]->points[0].z, 200.0f + float(page->Map()->GridStep()));
        QCOMPARE(page->SelectedRegion(), 3);

        // Deleting selects the region that took its place.
        QTest::mouseClick(page->DeleteRegionButton(), Qt::LeftButton);
        QCOMPARE(doc->allRegions.size(), 4u);
        QCOMPARE(page->SelectedRegion(), 3);
        QCOMPARE(ToQString(doc->allRegions[3]->name), QStringLiteral("擂台"));
        // This removes the last region in the list, so no other can take its place.
        QTest::mouseClick(page->DeleteRegionButton(), Qt::LeftButton);
        QCOMPARE(doc->allRegions.size(), 3u);
        QCOMPARE(ToQString(doc->allRegions[2]->name), QStringLiteral("东 市"));
        QCOMPARE(dlg.DocumentView()->SummaryText().contains(QStringLiteral("区域：3 个")), true);
    }

    // A value typed into a cell and not yet confirmed is in the document once the user saves,
    // opens another file or closes the window: what the table shows is what is saved.
    void anUnconfirmedCellIsSavedAndAskedAbout() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("unconfirmed/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        dlg.Tabs()->setCurrentIndex(1);
        QTableWidget* table = dlg.TransportView()->Table();
        // Opens the cell's editor with Return and types without confirming. The editor is found as
        // the focus widget, and its old text is selected first so that the typing replaces it.
        auto typeWithoutEnter = [&](int row, int column, const QString& text) {
            table->setFocus();
            table->setCurrentCell(row, column);
            QTest::keyClick(table, Qt::Key_Return);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor);
            editor->selectAll();
            QTest::keyClicks(editor, text);
        };
        typeWithoutEnter(0, 1, QStringLiteral("77"));
        // Sent to the cell's open editor, where the user's focus would be, so saving has to work
        // from inside an edit and take in the typed 77 first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!dlg.IsModified());
        Region reread;
        QVERIFY(reread.Load(VToString(reinterpret_cast<const char16_t*>(path.utf16()))));
        QCOMPARE(reread.transportBoxes[0]->valueA, 77);
        // The saved record is still the one selected, and the panel still shows it.
        QVERIFY2(dlg.DocumentView()->RecordTitle().contains(QStringLiteral("传送框 0")),
                 qPrintable(dlg.DocumentView()->RecordTitle()));

        typeWithoutEnter(1, 1, QStringLiteral("88"));
        // The answer must be in place before close, which asks the question.
        dlg.questions.unsaved = DialogQuestions::Unsaved::Cancel;
        dlg.close();
        // One question in the whole test: saving asked nothing, and closing noticed the 88
        // although it was never confirmed. Had the cell not been taken in first, the freshly saved
        // document would have counted as unmodified.
        QCOMPARE(dlg.questions.asked, QStringList{QStringLiteral("unsaved region.clt")});
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.Document()->transportBoxes[1]->valueA, 88);
        QCOMPARE(table->item(1, 1)->data(Qt::DisplayRole).toInt(), 88);
    }

    // A refusal speaks of the record it was about: it goes with the selection and with the
    // document, and its line never moves the buttons under the mouse.
    void refusalsGoWithTheirRecordAndMoveNothing() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("refusal/region.clt"), GoodRegionText());
        const QString other =
            WriteRegionFile(dir, QStringLiteral("refusal/other/region.clt"), GoodRegionText());
        // The chooser hands out the paths in order: the first OnOpen gets path, the second gets
        // other.
        ScriptedDialog dlg({path, other});
        dlg.resize(1100, 700);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        RegionPage* page = dlg.RegionView();
        QTableView* list = page->List();
        // A real click, since it is the user's change of selection that must drop the refusal.
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // list.
        auto clickRegion = [&](int row) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(row, 0)).center());
        };
        // Measured in the dialog's coordinates, so a shift of any widget between the button and
        // the dialog shows up too.
        auto where = [&](QWidget* w) { return QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()); };
        clickRegion(0);
        // Taken before there is any refusal, as the position to hold both while the message is
        // shown and after it has gone.
        const QRect insert = where(page->InsertPointButton());
        TypeIntoCell(page->PointTable(), 1, 1, QStringLiteral("abc"));
        QVERIFY(page->Refusal().contains(QStringLiteral("abc")));
        QCOMPARE(where(page->InsertPointButton()), insert);
        clickRegion(1);
        QCOMPARE(page->Refusal(), QString());
        QCOMPARE(where(page->InsertPointButton()), insert);
        TypeIntoCell(page->PointTable(), 0, 2, QStringLiteral("y?"));
        QVERIFY(!page->Refusal().isEmpty());
        // Opens the second file while a refusal is showing; the message was about the old document
        // and must go with it.
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.DocumentPath(), other);
        QCOMPARE(page->Refusal(), QString());

        dlg.Tabs()->setCurrentIndex(1);
        TransportPage* boxes = dlg.TransportView();
        const QRect add = where(boxes->AddButton());
        TypeIntoCell(boxes->Table(), 0, 1, QStringLiteral("1.5"));
        QVERIFY(!boxes->Refusal().isEmpty());
        QCOMPARE(where(boxes->AddButton()), add);
        QTest::mouseClick(boxes->Table()->viewport(), Qt::LeftButton, {},
                          boxes->Table()->visualItemRect(boxes->Table()->item(1, 0)).center());
        QCOMPARE(boxes->Refusal(), QString());
    }

    // Keys are sent to whichever widget has the focus at that moment, so each step also relies on
    // the last one having left the focus somewhere useful.
    void keysMoveBetweenTabsAndToTheFilter() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("keys/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        dlg.RegionView()->List()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(dlg.Tabs()->currentIndex(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(dlg.Tabs()->currentIndex(), 2);
        // Pressed on the third tab, this has to bring the first tab forward as well as focus the
        // filter, which could not take the focus while hidden.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(dlg.Tabs()->currentIndex(), 0);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("regionNameFilter"));
        // Tab leaves a table instead of walking its cells.
        QTableView* list = dlg.RegionView()->List();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != list);
    }
};

ZW_APP_TEST_MAIN(TestTableEdit)
#include "test_tableedit.moc"
