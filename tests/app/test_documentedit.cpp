// The document's edit steps: each edit, its undo and its redo give the expected document with
// consistent lists; refused edits change nothing and say why; a new document clears the stack.
#include "appfixture.h"

#include "documentedit.h"
#include "recordfields.h"

#include "region/region.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <functional>
#include <memory>

namespace {

// Regions of types 0, 1, 7, 0; three boxes; two buildings.
std::unique_ptr<Region> TestDocument() {
    auto document = std::make_unique<Region>();
    document->headerValue = 0;
    AddTestRegion(*document, u"a", 0, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}});
    AddTestRegion(*document, u"b", 1, {{20, 1, 20}, {40, 1, 20}, {40, 1, 40}, {20, 1, 40}});
    AddTestRegion(*document, u"c", 7, {{-30, 2, -30}, {-10, 2, -30}, {-20, 2, -10}});
    AddTestRegion(*document, u"d", 0, {{50, 3, 50}, {60, 3, 50}, {60, 3, 60}});
    for (int i = 0; i < 3; ++i) {
        // The records are made with plain new and handed to the document by the Add calls; nothing
        // here deletes them.
        auto* box = new TransportBox;
        *box = TransportBox();
        // valueA and the three vectors grow with i, so the boxes stay distinguishable in State
        // after a shift. Box 1 reads "T 1 10 1 1 0 0 (1 0 0)(0 1 0)(0 0 1)", and once box 0 is
        // removed the same values must appear behind "T 0".
        box->valueA = 10 * i;
        box->valueB = box->valueC = 1;
        box->valueD = box->valueE = 0;
        box->vectorA = {float(i), 0, 0};
        box->vectorB = {0, float(i), 0};
        box->vectorC = {0, 0, float(i)};
        document->AddTransportBox(box);
    }
    for (int i = 0; i < 2; ++i) {
        // The two buildings differ in valueA alone, 100 and 101, which is what tells them apart in
        // the expected lines.
        auto* building = new GuildBuilding{100 + i, 2, 3, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        document->AddGuildBuilding(building);
    }
    return document;
}

// Passes the length explicitly, so the conversion takes that many UTF-16 units and does not stop
// at a zero among them.
QString Text(const VWString& text) {
    return QString::fromUtf16(static_cast<const char16_t*>(text), text.GetLength());
}

// Whole coordinates print without a decimal point, so 60.0f becomes "60". The expected lines in
// the case tables are written in that form.
QString PointText(const Vector3& p) {
    return QStringLiteral("(%1 %2 %3)").arg(p.x).arg(p.y).arg(p.z);
}

// Every field of the document as text, to compare whole states.
QString State(const Region& document) {
    // Regions come first, then boxes, then buildings, one record a line. An expected fragment can
    // therefore cross a line break to pin down a record's neighbour, or end in "\nT" to show that
    // a region is the last one. The type lists are not part of the text; Inconsistency checks
    // those.
    QString out;
    for (const Region* r : document.allRegions) {
        out += QStringLiteral("R %1 %2").arg(Text(r->name)).arg(r->type);
        for (const Vector3& p : r->points)
            out += PointText(p);
        out += u'\n';
    }
    // Prints the index stored in the box, not its position in the list, so a box that was not
    // renumbered after an insertion or removal changes the text.
    for (const TransportBox* b : document.transportBoxes)
        out += QStringLiteral("T %1 %2 %3 %4 %5 %6 ")
                   .arg(b->index)
                   .arg(b->valueA)
                   .arg(b->valueB)
                   .arg(b->valueC)
                   .arg(b->valueD)
                   .arg(b->valueE) +
               PointText(b->vectorA) + PointText(b->vectorB) + PointText(b->vectorC) + u'\n';
    for (const GuildBuilding* g : document.guildBuildings)
        out += QStringLiteral("G %1 %2 %3 ").arg(g->valueA).arg(g->valueB).arg(g->valueC) +
               PointText(g->vectorA) + PointText(g->vectorB) + PointText(g->vectorC) + u'\n';
    return out;
}

// The invariants: the type lists are allRegions' regions of type 0 and 1 in order, box i has
// index i. Empty when they hold, else what breaks them.
QString Inconsistency(const Region& document) {
    // Walks allRegions once per type, with next as the cursor into that type's list. With the test
    // document's types 0, 1, 7, 0, the type 0 list must hold the first and fourth regions and next
    // ends at 2. Type 7 matches neither pass and is skipped.
    for (int32_t type : {0, 1}) {
        const VVector<Region*>& list =
            type == 0 ? document.typeZeroRegions : document.typeOneRegions;
        uint32_t next = 0;
        for (Region* r : document.allRegions) {
            if (r->type != type) continue;
            // The size is tested before the element is read, so a list that is too short is
            // reported and not read past its end. Pointers are compared: an equal copy of the
            // region would still count as a difference.
            if (next >= list.size() || list[next] != r)
                return QStringLiteral("type list %1 differs at %2").arg(type).arg(next);
            ++next;
        }
        // The walk proves that the list starts with the right regions; this catches entries left
        // over behind them, such as a removed region still listed.
        if (next != list.size()) return QStringLiteral("type list %1 too long").arg(type);
    }
    for (uint32_t i = 0; i < document.transportBoxes.size(); ++i)
        if (document.transportBoxes[i]->index != int32_t(i))
            return QStringLiteral("box %1 has index %2")
                .arg(i)
                .arg(document.transportBoxes[i]->index);
    return QString();
}

std::vector<Vector3> Points(std::initializer_list<Vector3> points) {
    return std::vector<Vector3>(points);
}

// Only valueA is the caller's. The other fields have distinct fixed values, so two fields swapped
// on the way into the document would show: Box(7) placed at 1 must read "T 1 7 2 3 4 5 (1 1 1)(2 2
// 2)(3 3 3)".
TransportBox Box(int32_t value) {
    TransportBox box;
    box.valueA = value;
    box.valueB = 2;
    box.valueC = 3;
    box.valueD = 4;
    box.valueE = 5;
    box.vectorA = {1, 1, 1};
    box.vectorB = {2, 2, 2};
    box.vectorC = {3, 3, 3};
    box.index = 99; // ignored: a box's index is its position
    return box;
}

} // namespace

// Qt Test calls init before and cleanup after each test function, so a test starts with the
// document of TestDocument and an empty stack. The fixture owns the document; the edit object gets
// a plain pointer to it.
class TestDocumentEdit : public QObject {
    Q_OBJECT

    std::unique_ptr<Region> document;
    // Declared after the document because members are destroyed in reverse order: the steps on the
    // stack go first here too, as in cleanup.
    std::unique_ptr<DocumentEdit> edit;

private slots:
    // Replaces the document before the edit object. A test that calls this itself, with steps
    // already on the stack, has to call cleanup first, or the old document would go before the
    // steps made on it.
    void init() {
        document = TestDocument();
        edit = std::make_unique<DocumentEdit>();
        edit->SetDocument(document.get());
    }
    void cleanup() {
        edit.reset(); // steps free the records they own, before the document goes
        document.reset();
    }

    // Each edit: one step whose undo restores the state before it and whose redo the state
    // after it, the lists consistent throughout.
    void eachEditUndoesAndRedoes() {
        // Each case runs one edit on a fresh document, so its indices refer to regions a, b, c, d
        // at 0 to 3, boxes 0 to 2 and buildings 0 and 1. expectedLine is a fragment of State's
        // text and may cover part of a line or several lines.
        const struct {
            const char* name;
            std::function<bool(DocumentEdit&)> run;
            const char* expectedLine; // a line the state holds after the edit
        } cases[] = {
            {"points",
             [](DocumentEdit& e) {
                 // Four points replace three, so undo has to bring back the number of points as
                 // well as their values.
                 return e.SetRegionPoints(0, Points({{1, 0, 1}, {2, 0, 1}, {2, 0, 2}, {1, 0, 2}}),
                                          QStringLiteral("移动顶点"));
             },
             "R a 0(1 0 1)(2 0 1)(2 0 2)(1 0 2)"},
            {"several regions' points",
             [](DocumentEdit& e) {
                 // Two regions change in one call. The fragment shows region 3 alone; region 1,
                 // which goes from four points to three, is covered by comparing whole states on
                 // undo and redo.
                 return e.SetRegionsPoints({{1, Points({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}})},
                                            {3, Points({{5, 5, 5}, {6, 5, 5}, {6, 5, 6}})}},
                                           QStringLiteral("移动顶点"));
             },
             "R d 0(5 5 5)(6 5 5)(6 5 6)"},
            {"rename", [](DocumentEdit& e) { return e.SetRegionName(2, QStringLiteral("新 名")); },
             "R 新 名 7(-30 2 -30)(-10 2 -30)(-20 2 -10)"},
            {"type 0 to 1", [](DocumentEdit& e) { return e.SetRegionType(3, 1); },
             "R d 1(50 3 50)(60 3 50)(60 3 60)"},
            {"type 1 to 7", [](DocumentEdit& e) { return e.SetRegionType(1, 7); }, "R b 7"},
            {"type 7 to 0", [](DocumentEdit& e) { return e.SetRegionType(2, 0); }, "R c 0"},
            {"insert first",
             [](DocumentEdit& e) {
                 // A type 1 region placed ahead of b must also come ahead of b in the type 1 list.
                 // Adding it at that list's end would leave the state text right but fail
                 // Inconsistency.
                 return e.InsertRegion(0, {u"新", 1, Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}})});
             },
             "R 新 1(0 0 0)(1 0 0)(0 0 1)\nR a 0"},
            {"insert last",
             [](DocumentEdit& e) {
                 // Index 4 equals the number of regions and is still accepted, as an append; 5 is
                 // among the refused edits. The closing "\nT" shows that no region follows the new
                 // one.
                 return e.InsertRegion(4, {u"e", 0, Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}})});
             },
             "R e 0(0 0 0)(1 0 0)(0 0 1)\nT"},
            {"remove type 0", [](DocumentEdit& e) { return e.RemoveRegion(0); }, "R b 1"},
            {"remove type 1", [](DocumentEdit& e) { return e.RemoveRegion(1); },
             "R a 0(0 0 0)(10 0 0)(10 0 10)\nR c"},
            {"duplicate", [](DocumentEdit& e) { return e.DuplicateRegion(3, 10); },
             "R d 0(50 3 50)(60 3 50)(60 3 60)\nR d 副本 0(60 3 60)(70 3 60)(70 3 70)\n"},
            {"set box", [](DocumentEdit& e) { return e.SetTransportBox(1, Box(7)); },
             "T 1 7 2 3 4 5 (1 1 1)(2 2 2)(3 3 3)"},
            {"insert box", [](DocumentEdit& e) { return e.InsertTransportBox(0, Box(7)); },
             "T 0 7 2 3 4 5 (1 1 1)(2 2 2)(3 3 3)\nT 1 0 "},
            {"remove box", [](DocumentEdit& e) { return e.RemoveTransportBox(0); },
             "T 0 10 1 1 0 0 (1 0 0)(0 1 0)(0 0 1)\nT 1 20"},
            {"duplicate box", [](DocumentEdit& e) { return e.DuplicateTransportBox(0); },
             "T 1 0 1 1 0 0 (0 0 0)(0 0 0)(0 0 0)\nT 2 10"},
            {"set building",
             [](DocumentEdit& e) {
                 return e.SetGuildBuilding(1, {9, 8, 7, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
             },
             "G 9 8 7 (1 1 1)(2 2 2)(3 3 3)"},
            {"insert building",
             [](DocumentEdit& e) {
                 // As with regions, an index equal to the count appends: the new building must
                 // follow 101.
                 return e.InsertGuildBuilding(2, {9, 8, 7, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
             },
             "G 101 2 3 (1 2 3)(4 5 6)(7 8 9)\nG 9 8 7"},
            {"remove building", [](DocumentEdit& e) { return e.RemoveGuildBuilding(0); },
             "T 2 20 1 1 0 0 (2 0 0)(0 2 0)(0 0 2)\nG 101"},
            {"duplicate building", [](DocumentEdit& e) { return e.DuplicateGuildBuilding(1); },
             "G 101 2 3 (1 2 3)(4 5 6)(7 8 9)\nG 101 2 3 (1 2 3)(4 5 6)(7 8 9)"},
            {"append records of every kind",
             [](DocumentEdit& e) {
                 // The pasted "a" collides with a region already there and comes out as "a 副本",
                 // while "new" keeps its name. The box carries index 99 from Box and must end up
                 // as 3. The records of all three kinds have to form one step, which the count
                 // check below the table confirms.
                 RecordSet set;
                 set.regions = {{u"a", 1, Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}})},
                                {u"new", 0, Points({{5, 0, 5}, {6, 0, 5}, {5, 0, 6}})}};
                 set.boxes = {Box(7)};
                 set.buildings = {{9, 8, 7, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}};
                 return e.AppendRecords(set, QStringLiteral("粘贴"));
             },
             "R d 0(50 3 50)(60 3 50)(60 3 60)\nR a 副本 1(0 0 0)(1 0 0)(0 0 1)\nR new 0(5 0 5)"
             "(6 0 5)(5 0 6)\nT 0 0 1 1 0 0 (0 0 0)(0 0 0)(0 0 0)\nT 1 10 1 1 0 0 (1 0 0)(0 1 0)"
             "(0 0 1)\nT 2 20 1 1 0 0 (2 0 0)(0 2 0)(0 0 2)\nT 3 7 2 3 4 5 (1 1 1)(2 2 2)(3 3 3)"
             "\nG 100 2 3 (1 2 3)(4 5 6)(7 8 9)\nG 101 2 3 (1 2 3)(4 5 6)(7 8 9)\nG 9 8 7"},
            {"remove regions",
             [](DocumentEdit& e) {
                 // The indices are out of order and mean positions before the edit, so a, b and d
                 // go and c stays. Removing them one at a time in the given order would shift the
                 // rest: after 3 and 0 are gone, index 1 is c, and b would be left.
                 return e.RemoveRecords(RecordKind::Region, {3, 0, 1}, {});
             },
             "R c 7(-30 2 -30)(-10 2 -30)(-20 2 -10)\nT 0"},
            {"remove boxes",
             [](DocumentEdit& e) {
                 // The middle box survives and must be renumbered from 1 to 0; the closing "\nG"
                 // shows that it is the only box left.
                 return e.RemoveRecords(RecordKind::Transport, {2, 0}, {});
             },
             "T 0 10 1 1 0 0 (1 0 0)(0 1 0)(0 0 1)\nG"},
        };
        for (const auto& c : cases) {
            // The framework has already run init for this function, so the first pass replaces a
            // pair whose stack is still empty. Later passes start from the null pointers left by
            // cleanup.
            init();
            const QString before = State(*document);
            QVERIFY2(c.run(*edit), c.name);
            const QString after = State(*document);
            // On failure the message carries the case's name and the whole state, since the
            // fragment alone would not show what the edit did instead.
            QVERIFY2(after.contains(QString::fromUtf8(c.expectedLine)),
                     qPrintable(QStringLiteral("%1:\n%2").arg(c.name, after)));
            QVERIFY2(Inconsistency(*document).isEmpty(), c.name);
            // Edits that touch several records or kinds must also push a single step, so that one
            // undo takes them back whole.
            QCOMPARE(edit->Stack()->count(), 1);
            QVERIFY(!edit->Stack()->isClean());
            // The second round undoes a step that has already been redone. For insertions and
            // removals the record changes hands on each move, so a step that worked once could
            // still have lost its record by then.
            for (int round = 0; round < 2; ++round) {
                edit->Stack()->undo();
                QVERIFY2(State(*document) == before, c.name);
                QVERIFY2(Inconsistency(*document).isEmpty(), c.name);
                // Undoing the only step returns the stack to the index at which it was clean, so
                // the document counts as unmodified again.
                QVERIFY(edit->Stack()->isClean());
                edit->Stack()->redo();
                QVERIFY2(State(*document) == after, c.name);
                QVERIFY2(Inconsistency(*document).isEmpty(), c.name);
            }
            // Drops the edit object and its steps before the next init replaces the document.
            // After the last case the framework's own cleanup finds null pointers, and resetting
            // those does nothing.
            cleanup();
        }
    }

    // A long run of mixed edits undone to the start and redone to the end.
    void manyStepsUndoAndRedoInOrder() {
        // states[i] is the text after i edits, so states[0] is the untouched document. Later
        // indices depend on earlier edits: after x goes in at 2 the order is a b x c d, and
        // removing 1 takes out b, leaving a x c d.
        QStringList states{State(*document)};
        QVERIFY(edit->InsertRegion(2, {u"x", 0, Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}})}));
        states << State(*document);
        QVERIFY(edit->SetRegionType(0, 1));
        states << State(*document);
        QVERIFY(edit->RemoveRegion(1));
        states << State(*document);
        // An offset of 0 is accepted: the copy lies exactly on its original and differs from it in
        // name. It goes in at 1, giving a, its copy, x, c, d.
        QVERIFY(edit->DuplicateRegion(0, 0));
        states << State(*document);
        QVERIFY(edit->RemoveTransportBox(1));
        states << State(*document);
        // Region 2 is x by now and already has type 0, so states[6] equals states[5]. The edit
        // must still push a step: without one, the first undo below would take back the box
        // removal and reach states[4].
        QVERIFY(edit->SetRegionType(2, 0));
        states << State(*document);
        // Starts at size - 2 because the last entry is the current state: with seven states, i
        // runs from 5 down to 0 over six undos.
        for (int i = states.size() - 2; i >= 0; --i) {
            edit->Stack()->undo();
            QCOMPARE(State(*document), states[i]);
            QCOMPARE(Inconsistency(*document), QString());
        }
        for (int i = 1; i < states.size(); ++i) {
            edit->Stack()->redo();
            QCOMPARE(State(*document), states[i]);
            QCOMPARE(Inconsistency(*document), QString());
        }
    }

    // A copy is named apart from every region and lies one step off its original.
    void duplicatesGetNamesOfTheirOwn() {
        // Each copy of region 0 goes in directly after it and pushes the earlier copies down. The
        // three calls are named "副本", "副本 2" and "副本 3" in turn, so reading from the front gives
        // the newest first.
        QVERIFY(edit->SetRegionName(0, QStringLiteral("长安城")));
        QVERIFY(edit->DuplicateRegion(0, 10));
        QVERIFY(edit->DuplicateRegion(0, 10));
        QVERIFY(edit->DuplicateRegion(0, 2.5f));
        const char16_t* expected[] = {u"长安城", u"长安城 副本 3", u"长安城 副本 2",
                                      u"长安城 副本"};
        for (uint32_t i = 0; i < 4; ++i)
            QCOMPARE(ToQString(document->allRegions[i]->name), QString::fromUtf16(expected[i]));
        // Region 1 is the newest copy, made with offset 2.5. The original's second point is (10,
        // 0, 0), so the copy's is (12.5, 0, 2.5): the offset goes to x and z and leaves the height
        // y alone.
        QCOMPARE(document->allRegions[1]->points[1].x, 12.5f);
        QCOMPARE(document->allRegions[1]->points[1].z, 2.5f);
        QCOMPARE(document->allRegions[1]->points[1].y, 0.0f);
        // The document starts with two regions of type 0, a and d, and the three copies take the
        // type of their original.
        QCOMPARE(document->typeZeroRegions.size(), 5u);
        // The copy of a copy is named after it.
        QVERIFY(edit->DuplicateRegion(3, 10));
        QCOMPARE(ToQString(document->allRegions[4]->name), QStringLiteral("长安城 副本 副本"));
        // An offset that leaves the finite numbers is refused.
        QVERIFY(!edit->DuplicateRegion(0, std::numeric_limits<float>::infinity()));
        // Four regions at the start, three copies and the copy of a copy make eight; the refused
        // call adds none.
        QCOMPARE(document->allRegions.size(), 8u);
    }

    // The cases share one document and are not separated by init. That works because a refusal
    // must leave the document as it was, so the state taken before the loop serves them all.
    void refusedEditsChangeNothing() {
        const std::vector<Vector3> two = Points({{0, 0, 0}, {1, 0, 0}});
        const std::vector<Vector3> three = Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
        const float inf = std::numeric_limits<float>::infinity();
        // Each case breaks one rule and keeps its other arguments acceptable, so the expected
        // reason can only come from that rule. reason is a fragment of the message, not its full
        // text.
        const struct {
            const char* name;
            std::function<bool(DocumentEdit&)> run;
            const char* reason; // held by the refusal's text
        } cases[] = {
            {"two points", [&](DocumentEdit& e) { return e.SetRegionPoints(0, two, {}); },
             "至少要有 3 个点"},
            {"insert two points",
             [&](DocumentEdit& e) {
                 return e.InsertRegion(0, {u"n", 0, two});
             },
             "至少要有 3 个点"},
            {"infinite point",
             [&](DocumentEdit& e) {
                 return e.SetRegionPoints(0, Points({{0, 0, 0}, {inf, 0, 0}, {0, 0, 1}}), {});
             },
             "有限"},
            {"region index", [&](DocumentEdit& e) { return e.SetRegionPoints(4, three, {}); },
             "超出范围"},
            {"negative index", [&](DocumentEdit& e) { return e.RemoveRegion(-1); }, "超出范围"},
            {"insert past the end",
             [&](DocumentEdit& e) {
                 // With four regions, 4 would still append; 5 is the first index that an insertion
                 // refuses.
                 return e.InsertRegion(5, {u"n", 0, three});
             },
             "超出范围"},
            {"same region twice",
             [&](DocumentEdit& e) {
                 // Both entries would be accepted alone. Refusing the pair avoids having to choose
                 // which of two point lists for one region should win.
                 return e.SetRegionsPoints({{0, three}, {0, three}}, {});
             },
             "两次"},
            {"one bad of several",
             [&](DocumentEdit& e) {
                 // Region 0's new points are acceptable and differ from its present ones. If it
                 // were changed before region 1 is checked, the state comparison would show it.
                 return e.SetRegionsPoints({{0, three}, {1, two}}, {});
             },
             "至少要有 3 个点"},
            {"zero in a name",
             [&](DocumentEdit& e) { return e.SetRegionName(0, QString(QChar(0))); }, "空字符"},
            {"box index", [&](DocumentEdit& e) { return e.RemoveTransportBox(3); }, "超出范围"},
            {"box point",
             [&](DocumentEdit& e) {
                 // The NaN sits in the third vector, so a check that stops after vectorA or
                 // vectorB would let it through.
                 TransportBox box = Box(1);
                 box.vectorC.y = std::numeric_limits<float>::quiet_NaN();
                 return e.SetTransportBox(0, box);
             },
             "有限"},
            {"building index", [&](DocumentEdit& e) { return e.DuplicateGuildBuilding(2); },
             "超出范围"},
            {"nothing to append", [&](DocumentEdit& e) { return e.AppendRecords({}, {}); },
             "没有要添加的记录"},
            {"one bad region of a paste",
             [&](DocumentEdit& e) {
                 // The acceptable region comes first, so a paste that added records as it checked
                 // them would leave "n" behind.
                 RecordSet set;
                 set.regions = {{u"n", 0, three}, {u"m", 0, two}};
                 return e.AppendRecords(set, {});
             },
             "至少要有 3 个点"},
            {"a pasted box not finite",
             [&](DocumentEdit& e) {
                 RecordSet set;
                 set.boxes = {Box(1)};
                 set.boxes[0].vectorA.x = inf;
                 return e.AppendRecords(set, {});
             },
             "有限"},
            {"nothing to remove",
             [&](DocumentEdit& e) { return e.RemoveRecords(RecordKind::Region, {}, {}); },
             "没有选中的记录"},
            {"removed twice",
             [&](DocumentEdit& e) {
                 // Index 1 is in range both times, so the repetition is what is refused; a region
                 // can be taken out only once.
                 return e.RemoveRecords(RecordKind::Region, {1, 1}, {});
             },
             "两次"},
            {"removed past the end",
             [&](DocumentEdit& e) {
                 // Index 0 exists, while 2 is one past the last of the two buildings. Nothing may
                 // be removed, not even the building at 0.
                 return e.RemoveRecords(RecordKind::GuildBuilding, {0, 2}, {});
             },
             "超出范围"},
        };
        QSignalSpy refused(edit.get(), &DocumentEdit::Refused);
        const QString before = State(*document);
        for (const auto& c : cases) {
            QVERIFY2(!c.run(*edit), c.name);
            QVERIFY2(edit->LastRefusal().contains(QString::fromUtf8(c.reason)),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, edit->LastRefusal())));
            // takeLast removes the signal's record from the spy, so the next case reads its own
            // refusal and not an earlier one. The signal and LastRefusal must carry the same text.
            QCOMPARE(refused.takeLast().at(0).toString(), edit->LastRefusal());
            QCOMPARE(State(*document), before);
            // A refused edit leaves no step behind; otherwise the user could undo something that
            // did not happen.
            QCOMPARE(edit->Stack()->count(), 0);
        }
    }

    void withoutADocumentEverythingIsRefused() {
        // The fixture still owns the document; the edit object merely no longer points to it. The
        // indices used below would be acceptable with a document set, so its absence is the reason
        // for the refusals.
        edit->SetDocument(nullptr);
        QVERIFY(!edit->RemoveRegion(0));
        QVERIFY(!edit->InsertTransportBox(0, Box(1)));
        QVERIFY(edit->LastRefusal().contains(QStringLiteral("没有打开的文档")));
    }

    void changesAreAnnounced() {
        // RecordsChanged carries the record kind, the first and last index affected, and a flag
        // that is false for a change in place and true when records were added or removed.
        QSignalSpy changed(edit.get(), &DocumentEdit::RecordsChanged);
        QVERIFY(edit->SetRegionName(2, QStringLiteral("z")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<RecordKind>(), RecordKind::Region);
        QCOMPARE(changed[0][1].toInt(), 2);
        QCOMPARE(changed[0][2].toInt(), 2);
        QCOMPARE(changed[0][3].toBool(), false);
        changed.clear();
        QVERIFY(edit->RemoveTransportBox(1));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<RecordKind>(), RecordKind::Transport);
        QCOMPARE(changed[0][1].toInt(), 1);
        QCOMPARE(changed[0][2].toInt(), 1); // the last box after the removal
        QCOMPARE(changed[0][3].toBool(), true);
        changed.clear();
        edit->Stack()->undo();
        QCOMPARE(changed.count(), 1);
        // The undo puts box 1 back and box 2 exists again, so the range is 1 to 2, where the
        // removal reported 1 to 1.
        QCOMPARE(changed[0][2].toInt(), 2);
        QCOMPARE(changed[0][3].toBool(), true);
    }

    void aNewDocumentClearsTheStack() {
        QVERIFY(edit->RemoveRegion(0)); // the step owns the removed region from here
        QVERIFY(edit->InsertRegion(0, {u"n", 0, Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}})}));
        edit->Stack()->undo(); // and the undone insertion's region
        QSignalSpy replaced(edit.get(), &DocumentEdit::DocumentReplaced);
        auto other = TestDocument();
        // The stack must be emptied here because its steps refer to the previous document. Both
        // regions held by steps at this point, the removed one and the undone insertion, have to
        // be freed with them.
        edit->SetDocument(other.get());
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(edit->Document(), other.get());
        QCOMPARE(edit->Stack()->count(), 0);
        QVERIFY(edit->Stack()->isClean());
        QVERIFY(!edit->Stack()->canUndo());
        // `other` is a local and goes at the end of this function, before cleanup runs. Pointing
        // back to the fixture's document keeps the edit object from holding a dead pointer in
        // between.
        edit->SetDocument(document.get());
    }
};

// The moc include below has to stay after the class: Q_OBJECT is used in a source file, and the
// generated code needs the full class definition.
ZW_APP_TEST_MAIN(TestDocumentEdit)
#include "test_documentedit.moc"
