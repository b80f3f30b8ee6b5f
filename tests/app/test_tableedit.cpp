// Editing in the Transport and GuildBuildings tables with real keys and clicks: cells take
// valid numbers as undo steps and refuse other text in place, records are added, duplicated
// and deleted, and box indices follow positions.
#include "appfixture.h"

#include "documentedit.h"
#include "guildbuildingpage.h"
#include "transportpage.h"

#include "include/vtextconv.h"
#include "region/region.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QUndoStack>

class TestTableEdit : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Types `text` into the cell at (row, column) of `table`: Enter opens the editor, Enter
    // ends it.
    static void TypeIntoCell(QTableWidget* table, int row, int column, const QString& text) {
        table->setFocus();
        table->setCurrentCell(row, column);
        QTest::keyClick(table, Qt::Key_Return);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        const QPointer<QLineEdit> open(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        // The cell's delegate ends the edit on a later turn of the event loop, and the page
        // applies the text on the turn after.
        QTRY_VERIFY(!open);
        QTest::qWait(1);
    }

private slots:
    void init() { QSettings().clear(); }

    void cellsTakeValidNumbersAndRefuseTheRest_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("reason");
        QTest::newRow("valueA 42") << 1 << QStringLiteral("42") << true << QString();
        QTest::newRow("valueE -7") << 5 << QStringLiteral(" -7 ") << true << QString();
        QTest::newRow("vectorB.y 2.5") << 10 << QStringLiteral("2.5") << true << QString();
        QTest::newRow("valueA abc")
            << 1 << QStringLiteral("abc") << false << QStringLiteral("不是整数");
        QTest::newRow("valueB 1.5")
            << 2 << QStringLiteral("1.5") << false << QStringLiteral("不是整数");
        QTest::newRow("vectorA.x x")
            << 6 << QStringLiteral("x") << false << QStringLiteral("不是有限的数");
        QTest::newRow("vectorA.z 1e40")
            << 8 << QStringLiteral("1e40") << false << QStringLiteral("不是有限的数");
        QTest::newRow("vectorA.z nan")
            << 8 << QStringLiteral("nan") << false << QStringLiteral("不是有限的数");
    }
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
        dlg.Tabs()->setCurrentIndex(1);
        TransportPage* page = dlg.TransportView();
        QTableWidget* table = page->Table();
        const QVariant before = table->item(0, column)->data(Qt::DisplayRole);

        TypeIntoCell(table, 0, column, text);
        QCOMPARE(dlg.chooser.startDirs.size(), 1); // Enter never ran Open
        const QVariant after = table->item(0, column)->data(Qt::DisplayRole);
        QCOMPARE(dlg.IsModified(), taken);
        if (taken) {
            QCOMPARE(after.toDouble(), text.trimmed().toDouble());
            QVERIFY(page->Refusal().isEmpty());
            QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(table->item(0, column)->data(Qt::DisplayRole), before);
        } else {
            QCOMPARE(after, before);
            QVERIFY2(page->Refusal().contains(reason), qPrintable(page->Refusal()));
            QVERIFY(page->Refusal().contains(table->horizontalHeaderItem(column)->text()));
        }
    }

    void theIndexColumnIsNotEdited() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("index/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        dlg.Tabs()->setCurrentIndex(1);
        TypeIntoCell(dlg.TransportView()->Table(), 1, 0, QStringLiteral("5"));
        QCOMPARE(dlg.Document()->transportBoxes[1]->index, 1);
        QVERIFY(!dlg.IsModified());
        QVERIFY(!dlg.TransportView()->Refusal().isEmpty());
    }

    void boxesAreAddedDuplicatedAndDeletedWithTheirIndices() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("boxes/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        dlg.Tabs()->setCurrentIndex(1);
        TransportPage* page = dlg.TransportView();
        QTableWidget* table = page->Table();
        QVERIFY(!page->DeleteButton()->isEnabled());

        page->SelectRecord(0);
        QTest::mouseClick(page->AddButton(), Qt::LeftButton); // after the selected box
        const Region* doc = dlg.Document();
        QCOMPARE(doc->transportBoxes.size(), 3u);
        QCOMPARE(table->rowCount(), 3);
        for (uint32_t i = 0; i < doc->transportBoxes.size(); ++i)
            QCOMPARE(doc->transportBoxes[i]->index, int(i));
        QCOMPARE(doc->transportBoxes[1]->valueA, 0);
        QCOMPARE(doc->transportBoxes[2]->valueA, 21);
        QCOMPARE(page->SelectedRecord(), 1);

        page->SelectRecord(2);
        QTest::mouseClick(page->DuplicateButton(), Qt::LeftButton);
        QCOMPARE(doc->transportBoxes.size(), 4u);
        QCOMPARE(doc->transportBoxes[3]->valueA, 21);
        QCOMPARE(doc->transportBoxes[3]->index, 3);

        page->SelectRecord(0);
        QTest::mouseClick(page->DeleteButton(), Qt::LeftButton);
        QCOMPARE(doc->transportBoxes.size(), 3u);
        QCOMPARE(doc->transportBoxes[0]->valueA, 0);
        for (uint32_t i = 0; i < doc->transportBoxes.size(); ++i)
            QCOMPARE(doc->transportBoxes[i]->index, int(i));
        QCOMPARE(dlg.Edit()->Stack()->count(), 3);

        // Saved and read again, the boxes are as shown.
        QVERIFY(dlg.OnSave());
        Region reread;
        QVERIFY(reread.Load(VToString(reinterpret_cast<const char16_t*>(path.utf16()))));
        QCOMPARE(reread.transportBoxes.size(), 3u);
        QCOMPARE(reread.transportBoxes[2]->valueA, 21);
    }

    void guildBuildingsAreEditedAddedAndDeleted() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("guild/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        dlg.Tabs()->setCurrentIndex(2);
        GuildBuildingPage* page = dlg.GuildBuildingView();
        TypeIntoCell(page->Table(), 0, 3, QStringLiteral("-12.25")); // vectorA.x
        QCOMPARE(dlg.Document()->guildBuildings[0]->vectorA.x, -12.25f);
        QTest::mouseClick(page->AddButton(), Qt::LeftButton);
        QCOMPARE(dlg.Document()->guildBuildings.size(), 2u);
        page->SelectRecord(0);
        QTest::mouseClick(page->DeleteButton(), Qt::LeftButton);
        QCOMPARE(dlg.Document()->guildBuildings.size(), 1u);
        QCOMPARE(dlg.Document()->guildBuildings[0]->valueA, 0);
        QCOMPARE(page->Table()->rowCount(), 1);
    }
};

ZW_APP_TEST_MAIN(TestTableEdit)
#include "test_tableedit.moc"
