/*
 * Carries out the edits of a region document as steps on a QUndoStack. A public edit checks its
 * arguments and gathers new values or records into a step. The step then works through
 * SwapRegionValues, PutRecord and TakeRecord, which keep the type lists and box numbers in line,
 * or overwrites one box or building in place. Steps that exchange region values or move records in
 * and out of lists are applied before the push, because the redo that push calls cannot report
 * failure. Steps find records by position, which stays right only while the document changes
 * through this stack, in its order.
 */
#include "documentedit.h"

#include "recordfields.h"

#include <QHash>
#include <QSet>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace {

// Goes by the stored length: a scan that stopped at a terminator would end at the very character
// looked for. An empty text gives false.
bool HoldsZero(const VWString& text) {
    const char16_t* chars = text;
    for (int i = 0; i < text.GetLength(); ++i)
        if (chars[i] == 0) return true;
    return false;
}

// Appends, so `to` is expected to be empty. On false the points that did fit stay in it, and the
// callers throw the half-filled vector away.
bool FillPoints(VVector<Vector3>& to, const std::vector<Vector3>& from) {
    for (const Vector3& p : from)
        if (!to.push_back(p)) return false;
    return true;
}

// The names of a document's regions, and names none of them has: a copy of NAME is
// "NAME 副本", else "NAME 副本 2", 3, ... Each name handed out is taken from then on, and the
// numbers tried go on from the last one given for that name, so that naming many copies of
// one name takes no longer than naming as many of different names.
class RegionNames {
public:
    // The names are read once, here. An object therefore serves one edit, made right before it,
    // and does not see later changes of the document.
    explicit RegionNames(const Region& document) {
        m_taken.reserve(qsizetype(document.allRegions.size()));
        for (const Region* region : document.allRegions)
            m_taken.insert(ToQString(region->name));
    }

    // With "A" and "A 副本" both taken, n goes from 0 to 2 and the result is "A 副本 2". The next call
    // starts at that name, finds it taken and gives "A 副本 3" without trying the first form again.
    QString Copy(const QString& name) {
        const QString first = QStringLiteral("%1 副本").arg(name);
        int& n = m_next[first];
        QString candidate = n ? QStringLiteral("%1 %2").arg(first).arg(n) : first;
        // n goes from 0 straight to 2, so no copy is ever numbered 1. From then on it rises by one
        // until a name is free.
        while (m_taken.contains(candidate))
            candidate = QStringLiteral("%1 %2").arg(first).arg(n = std::max(n + 1, 2));
        m_taken.insert(candidate);
        return candidate;
    }
    // The name itself while no region has it.
    QString Unique(const QString& name) {
        // Two regions named "A" in one paste, with no "A" in the document, become "A" and "A 副本",
        // because the first call already marks the name as taken.
        if (m_taken.contains(name)) return Copy(name);
        m_taken.insert(name);
        return name;
    }

private:
    QSet<QString> m_taken;
    QHash<QString, int> m_next; // of "NAME 副本": the number last tried, 0 for none
};

} // namespace

// The length is passed along, so the constructor need not look for a terminator. SetRegionName
// refuses a zero character before it calls this.
VWString ToVWString(const QString& text) {
    return VWString(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()));
}

RegionSnapshot RegionSnapshot::Of(const Region& region) {
    RegionSnapshot snapshot;
    snapshot.name = region.name;
    snapshot.type = region.type;
    snapshot.points.assign(region.points.begin(), region.points.end());
    return snapshot;
}

// Replaces the name, type and points of one or more regions. The step keeps the other state of
// each region and exchanges it with the document's on every undo and redo, so neither copies
// nor allocates.
class RegionValuesStep : public QUndoCommand {
public:
    // Holds the values not in the document at the moment: the new ones until Apply or redo, the
    // old ones afterwards. An index may occur once only. Undo runs in the same order as redo, so
    // with two entries for one region the second would put the first one's value back over the
    // original.
    struct Entry {
        int index;
        VWString name;
        int32_t type;
        VVector<Vector3> points;
    };

    RegionValuesStep(DocumentEdit* edit, std::vector<Entry> entries, const QString& text)
        : QUndoCommand(text), m_edit(edit), m_entries(std::move(entries)) {}

    // The first application, before the step is pushed; false (document unchanged) when a
    // type list cannot grow.
    bool Apply() {
        // The order of the entries does not matter: a region not yet exchanged still has its old
        // type and is still in its old list, so the count in PutInTypeList is right at every
        // point.
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!Exchange(m_entries[i])) {
                // Entry i itself was left unchanged by the failed exchange. A second exchange of
                // the entries before it returns both the document and the entries to where they
                // began.
                while (i-- > 0)
                    Exchange(m_entries[i]);
                return false;
            }
        }
        Announce();
        return true;
    }
    void redo() override {
        // QUndoStack::push calls redo at once. Without this flag that call would exchange the
        // values again and so cancel what Apply did.
        if (m_applied) {
            m_applied = false; // Apply did the first one
            return;
        }
        ExchangeAll();
    }
    void undo() override { ExchangeAll(); }

private:
    bool Exchange(Entry& e) { return m_edit->SwapRegionValues(e.index, e.name, e.type, e.points); }
    void ExchangeAll() {
        for (Entry& e : m_entries)
            Exchange(e);
        Announce();
    }
    // Runs after the last exchange, so that a receiver reading any of the regions finds the
    // finished step and not half of it.
    void Announce() {
        for (const Entry& e : m_entries)
            emit m_edit->RecordsChanged(RecordKind::Region, e.index, e.index, false);
    }

    DocumentEdit* m_edit;
    std::vector<Entry> m_entries;
    bool m_applied = true;
};

// Inserts records into, or removes them from, the kinds' owning lists, as one step. Each
// entry's index is its record's position while the record is in the document, and the entries
// are in ascending order of kind and index: insertions run forwards, removals backwards. While
// its records are out of the document the step owns them.
class RecordListStep : public QUndoCommand {
public:
    struct Entry {
        RecordKind kind;
        int index;
        void* record;
    };

    // An insertion starts with its records outside the document and so owns them from the start.
    // The records of a removal still belong to the document until Step takes them out.
    RecordListStep(DocumentEdit* edit, bool inserts, const QString& text)
        : QUndoCommand(text), m_edit(edit), m_inserts(inserts), m_inDocument(!inserts) {}
    ~RecordListStep() override {
        // The stack deletes a step when it is cleared, or when a new edit is pushed while the step
        // is undone. An undone insertion and a removal in force free their records here; in the
        // other two states the document holds them.
        if (!m_inDocument)
            for (const Entry& e : m_entries)
                DocumentEdit::FreeRecord(e.kind, e.record);
    }

    // Before the first application, in the order above; the step owns an inserted record
    // from here on.
    void Add(RecordKind kind, int index, void* record) {
        m_entries.push_back({kind, index, record});
    }

    bool Apply() { // the first application, before the step is pushed
        if (!Step(m_inserts)) return false;
        m_pushed = true;
        return true;
    }
    void redo() override {
        if (m_pushed) {
            m_pushed = false;
            return;
        }
        Step(m_inserts);
    }
    void undo() override { Step(!m_inserts); }

private:
    // The order makes each stored index right when it is used. Taking 1 and 3 out of A B C D E
    // goes backwards: D, then B, leaving A C E. Putting them back goes forwards: B at 1 gives A B
    // C E, then D at 3 gives A B C D E.
    bool Step(bool insert) {
        if (insert) {
            for (size_t i = 0; i < m_entries.size(); ++i) {
                const Entry& e = m_entries[i];
                if (!m_edit->PutRecord(e.kind, e.index, e.record)) {
                    // Takes out again, last first, what had gone in before the failure.
                    // m_inDocument is still false here, so deleting the step frees all its
                    // records, the one that failed included.
                    while (i-- > 0)
                        m_edit->TakeRecord(m_entries[i].kind, m_entries[i].index);
                    return false;
                }
            }
            m_inDocument = true;
        } else {
            for (auto e = m_entries.rbegin(); e != m_entries.rend(); ++e)
                e->record = m_edit->TakeRecord(e->kind, e->index);
            m_inDocument = false;
        }
        // Once per kind, from the first position that moved.
        for (size_t i = 0; i < m_entries.size(); ++i) {
            // Entries of one kind stand together, so a change of kind marks that kind's first and
            // lowest position. Signals wait until all kinds are done and the counts are final.
            const RecordKind kind = m_entries[i].kind;
            // Taking out the last record of a list gives a last position below the first: removing
            // index 4 of five records sends 4 and 3. Receivers have to accept such an empty range.
            if (i == 0 || m_entries[i - 1].kind != kind)
                emit m_edit->RecordsChanged(kind, m_entries[i].index, m_edit->Count(kind) - 1,
                                            true);
        }
        return true;
    }

    DocumentEdit* m_edit;
    std::vector<Entry> m_entries;
    bool m_inserts;
    bool m_inDocument;
    bool m_pushed = false;
};

// Replaces every field of one transport box or guild building, exchanging the record's
// values with the step's on every undo and redo.
template <class T> class RecordValueStep : public QUndoCommand {
public:
    RecordValueStep(DocumentEdit* edit, RecordKind kind, int index, const T& value,
                    const QString& text)
        : QUndoCommand(text), m_edit(edit), m_kind(kind), m_index(index), m_value(value) {}

    // There is no separate first application as in the other steps: the redo called by push does
    // the first exchange. Nothing here can fail, so the edit makes all its checks before it
    // creates the step.
    void redo() override { Exchange(); }
    void undo() override { Exchange(); }

private:
    // The record object stays where it is and only its fields change, so pointers to it remain
    // valid. Each call turns the one before it around, which is why undo and redo are the same.
    void Exchange() {
        m_edit->WaitForReaders();
        T* record = static_cast<T*>(m_edit->Record(m_kind, m_index));
        const T other = *record;
        *record = m_value;
        m_value = other;
        emit m_edit->RecordsChanged(m_kind, m_index, m_index, false);
    }

    DocumentEdit* m_edit;
    RecordKind m_kind;
    int m_index;
    T m_value;
};

DocumentEdit::DocumentEdit(QObject* parent) : QObject(parent), m_stack(new QUndoStack(this)) {}

DocumentEdit::~DocumentEdit() {
    m_stack->clear(); // the steps free the records they own while this object still exists
}

void DocumentEdit::SetDocument(Region* document) {
    // The wait comes first because the caller may free the old document as soon as this returns,
    // and a reader could still be in it.
    WaitForReaders();
    // Clearing deletes the steps without undoing them. It has to happen at a change of document,
    // since their positions and records belong to the old one.
    m_stack->clear();
    m_document = document;
    m_refusal.clear();
    emit DocumentReplaced(document);
}

// Returns false so that a check can end with `return Refuse(...)`. The reason is stored before the
// signal, so a receiver can already read LastRefusal. A later successful edit does not clear it,
// so it tells something only right after a false.
bool DocumentEdit::Refuse(const QString& reason) {
    m_refusal = reason;
    emit Refused(reason);
    return false;
}

int DocumentEdit::Count(RecordKind kind) const {
    if (!m_document) return 0;
    switch (kind) {
    case RecordKind::Region:
        return int(m_document->allRegions.size());
    case RecordKind::Transport:
        return int(m_document->transportBoxes.size());
    case RecordKind::GuildBuilding:
        return int(m_document->guildBuildings.size());
    }
    return 0;
}

// With five records, 0 to 4 are accepted, and 5 only for an insertion, where it means appending.
// The methods that reach into the lists do not check again, so each edit has to pass here first.
bool DocumentEdit::CheckIndex(RecordKind kind, int index, bool insertion) {
    if (!m_document) return Refuse(QStringLiteral("没有打开的文档"));
    const int count = Count(kind);
    if (index < 0 || index > count || (index == count && !insertion))
        return Refuse(QStringLiteral("序号 %1 超出范围（共 %2 个）").arg(index).arg(count));
    return true;
}

bool DocumentEdit::CheckPoints(const std::vector<Vector3>& points) {
    if (points.size() < size_t(MIN_REGION_POINTS))
        return Refuse(QStringLiteral("区域至少要有 %1 个点").arg(MIN_REGION_POINTS));
    return CheckFinite(points);
}

// Lets the box and building edits pass their three vectors in braces. The explicit vector selects
// the other overload; passing the list on as it is would call this one again.
bool DocumentEdit::CheckFinite(std::initializer_list<Vector3> points) {
    return CheckFinite(std::vector<Vector3>(points));
}

bool DocumentEdit::CheckFinite(const std::vector<Vector3>& points) {
    for (const Vector3& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return Refuse(QStringLiteral("坐标必须是有限的数"));
    return true;
}

// Types other than 0 and 1 are allowed but have no list of their own, which null stands for. Needs
// a document.
VVector<Region*>* DocumentEdit::TypeList(int32_t type) const {
    if (type == 0) return &m_document->typeZeroRegions;
    if (type == 1) return &m_document->typeOneRegions;
    return nullptr;
}

// The region must already be at `index` in allRegions and have its final type, but not yet be in
// the type list. With types 0, 1, 0, 0 and index 2, one earlier region has type 0, so it goes in
// at position 1 of that list.
bool DocumentEdit::PutInTypeList(int index, Region* region) {
    VVector<Region*>* list = TypeList(region->type);
    if (!list) return true;
    // Its place keeps the list in allRegions' order: after every earlier region of its type,
    // which for the last region (an appended one) is the end.
    uint32_t position = 0;
    // A shortcut for appending: nothing follows the region, so no count is needed and a large
    // paste does not walk all regions for each new one.
    if (uint32_t(index) + 1 == m_document->allRegions.size())
        position = list->size();
    else
        for (int i = 0; i < index; ++i)
            if (m_document->allRegions[uint32_t(i)]->type == region->type) ++position;
    return list->insert(list->begin() + position, region) != nullptr;
}

// Must run while region->type still has the old value, since that value picks the list to search.
// Regions are compared by address, so equal names or points do not matter.
void DocumentEdit::TakeFromTypeList(Region* region) {
    VVector<Region*>* list = TypeList(region->type);
    if (!list) return;
    // From the end, where undoing an append finds its regions at once.
    for (uint32_t i = list->size(); i-- > 0;) {
        if ((*list)[i] == region) {
            list->erase(list->begin() + i);
            return;
        }
    }
}

bool DocumentEdit::SwapRegionValues(int index, VWString& name, int32_t& type,
                                    VVector<Vector3>& points) {
    WaitForReaders();
    Region* region = m_document->allRegions[uint32_t(index)];
    // Compares lists, not types. From 0 to 1 the region has to move; from 2 to 7 both lists are
    // null and the number alone is exchanged, as it is when the type stays the same.
    if (TypeList(type) != TypeList(region->type)) {
        const int32_t oldType = region->type;
        TakeFromTypeList(region);
        // The new type is set before PutInTypeList, which both chooses the list and counts the
        // earlier regions by it.
        region->type = type;
        if (!PutInTypeList(index, region)) {
            region->type = oldType;
            PutInTypeList(index, region); // back where it was: the list has room for it
            return false;
        }
        type = oldType;
    } else {
        std::swap(region->type, type);
    }
    // Name and points are exchanged only once the move between lists has succeeded, so after false
    // the region and the caller's values are both as before.
    std::swap(region->name, name);
    region->points.swap(points);
    return true;
}

// Checks neither document nor range; callers pass an index that went through CheckIndex or was
// stored by a step. The pointer must be cast back to the type that belongs to `kind`.
void* DocumentEdit::Record(RecordKind kind, int index) const {
    switch (kind) {
    case RecordKind::Region:
        return m_document->allRegions[uint32_t(index)];
    case RecordKind::Transport:
        return m_document->transportBoxes[uint32_t(index)];
    case RecordKind::GuildBuilding:
        return m_document->guildBuildings[uint32_t(index)];
    }
    return nullptr;
}

// On false the lists are as before and the record still belongs to the caller; on true the
// document has it. `index` may equal the size, which appends.
bool DocumentEdit::PutRecord(RecordKind kind, int index, void* record) {
    WaitForReaders();
    switch (kind) {
    case RecordKind::Region: {
        VVector<Region*>& all = m_document->allRegions;
        auto* region = static_cast<Region*>(record);
        // allRegions comes first because PutInTypeList works out the place from the region's
        // position there. If the type list cannot take the region, this insertion is taken back.
        if (!all.insert(all.begin() + index, region)) return false;
        if (!PutInTypeList(index, region)) {
            all.erase(all.begin() + index);
            return false;
        }
        return true;
    }
    case RecordKind::Transport: {
        VVector<TransportBox*>& boxes = m_document->transportBoxes;
        if (!boxes.insert(boxes.begin() + index, static_cast<TransportBox*>(record))) return false;
        // Numbers the new box and those it pushed back. Inserting at 1 into three boxes gives
        // positions 1, 2 and 3 their numbers again, while box 0 keeps its own.
        for (uint32_t i = uint32_t(index); i < boxes.size(); ++i)
            boxes[i]->index = int32_t(i);
        return true;
    }
    case RecordKind::GuildBuilding: {
        VVector<GuildBuilding*>& buildings = m_document->guildBuildings;
        return buildings.insert(buildings.begin() + index, static_cast<GuildBuilding*>(record));
    }
    }
    return false;
}

// Ownership passes to the caller, which has to keep the pointer: after the erase no list of the
// document holds the record.
void* DocumentEdit::TakeRecord(RecordKind kind, int index) {
    WaitForReaders();
    void* record = Record(kind, index);
    switch (kind) {
    case RecordKind::Region:
        TakeFromTypeList(static_cast<Region*>(record));
        m_document->allRegions.erase(m_document->allRegions.begin() + index);
        break;
    case RecordKind::Transport: {
        VVector<TransportBox*>& boxes = m_document->transportBoxes;
        boxes.erase(boxes.begin() + index);
        for (uint32_t i = uint32_t(index); i < boxes.size(); ++i)
            boxes[i]->index = int32_t(i);
        break;
    }
    case RecordKind::GuildBuilding:
        m_document->guildBuildings.erase(m_document->guildBuildings.begin() + index);
        break;
    }
    return record;
}

// The cast to the real type is needed because deleting through void* is undefined and would run no
// destructor.
void DocumentEdit::FreeRecord(RecordKind kind, void* record) {
    switch (kind) {
    case RecordKind::Region:
        delete static_cast<Region*>(record);
        break;
    case RecordKind::Transport:
        delete static_cast<TransportBox*>(record);
        break;
    case RecordKind::GuildBuilding:
        delete static_cast<GuildBuilding*>(record);
        break;
    }
}

void* DocumentEdit::CopyRecord(RecordKind kind, const void* record) {
    switch (kind) {
    case RecordKind::Region: {
        const auto* from = static_cast<const Region*>(record);
        Region* copy = new Region; // new ends the program when memory runs out
        copy->name = from->name;
        copy->type = from->type;
        // The points go over one by one because push_back reports lack of memory by its result. A
        // partial copy is deleted, so the caller gets a full record or null.
        for (const Vector3& p : from->points) {
            if (!copy->points.push_back(p)) {
                delete copy;
                return nullptr;
            }
        }
        return copy;
    }
    case RecordKind::Transport:
        return new TransportBox(*static_cast<const TransportBox*>(record));
    case RecordKind::GuildBuilding:
        return new GuildBuilding(*static_cast<const GuildBuilding*>(record));
    }
    return nullptr;
}

// Takes over the record whatever the outcome: it ends up in the document or is freed with the
// step. The caller must have checked the index. A null record means that making it ran out of
// memory, so callers can pass the result of CopyRecord straight in.
bool DocumentEdit::PushInsert(RecordKind kind, int index, void* record, const QString& text) {
    if (!record) return Refuse(QStringLiteral("内存不足"));
    auto* step = new RecordListStep(this, true, text);
    step->Add(kind, index, record);
    if (!step->Apply()) {
        delete step; // frees the record, which never entered the document
        return Refuse(QStringLiteral("内存不足"));
    }
    m_stack->push(step);
    return true;
}

bool DocumentEdit::PushRemove(RecordKind kind, int index, const QString& text) {
    if (!CheckIndex(kind, index, false)) return false;
    auto* step = new RecordListStep(this, false, text);
    // The pointer is read while the record is still in its list. The step becomes its owner when
    // Apply takes it out.
    step->Add(kind, index, Record(kind, index));
    step->Apply(); // a removal always succeeds
    m_stack->push(step);
    return true;
}

bool DocumentEdit::CheckRegion(const RegionSnapshot& region) {
    if (!CheckPoints(region.points)) return false;
    if (HoldsZero(region.name)) return Refuse(QStringLiteral("名称不能含有空字符"));
    return true;
}

// The checks and the copy of the points come before the step exists, so a refusal there has
// nothing to take back. A step is pushed even when the new values equal the old ones.
bool DocumentEdit::SetRegion(int index, const RegionSnapshot& region, const QString& text) {
    if (!CheckIndex(RecordKind::Region, index, false) || !CheckRegion(region)) return false;
    std::vector<RegionValuesStep::Entry> entries(1);
    entries[0].index = index;
    entries[0].name = region.name;
    entries[0].type = region.type;
    if (!FillPoints(entries[0].points, region.points)) return Refuse(QStringLiteral("内存不足"));
    auto* step = new RegionValuesStep(this, std::move(entries), text);
    if (!step->Apply()) {
        delete step;
        return Refuse(QStringLiteral("内存不足"));
    }
    m_stack->push(step);
    return true;
}

bool DocumentEdit::SetRegionPoints(int index, const std::vector<Vector3>& points,
                                   const QString& text) {
    return SetRegionsPoints({{index, points}}, text);
}

bool DocumentEdit::SetRegionsPoints(const std::vector<PointsChange>& changes, const QString& text) {
    if (changes.empty()) return Refuse(QStringLiteral("没有要修改的点"));
    // Finds repeated indices, which RegionValuesStep cannot undo correctly.
    std::set<int> seen;
    std::vector<RegionValuesStep::Entry> entries(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        const PointsChange& change = changes[i];
        if (!CheckIndex(RecordKind::Region, change.index, false) || !CheckPoints(change.points))
            return false;
        if (!seen.insert(change.index).second)
            return Refuse(QStringLiteral("区域 %1 出现了两次").arg(change.index));
        // The step exchanges name and type as well as points, so the entry has to carry the
        // region's present ones; otherwise the region would lose its name and go to type 0 or
        // another list.
        const Region* region = m_document->allRegions[uint32_t(change.index)];
        entries[i].index = change.index;
        entries[i].name = region->name;
        entries[i].type = region->type;
        if (!FillPoints(entries[i].points, change.points))
            return Refuse(QStringLiteral("内存不足"));
    }
    auto* step = new RegionValuesStep(this, std::move(entries), text);
    step->Apply(); // the types stay, so no list has to grow
    m_stack->push(step);
    return true;
}

bool DocumentEdit::SetRegionName(int index, const QString& name) {
    if (!CheckIndex(RecordKind::Region, index, false)) return false;
    // Starts from the region's present state, so type and points stay. They pass through
    // SetRegion's checks again, which means the present points have to satisfy those too.
    RegionSnapshot region = RegionSnapshot::Of(*m_document->allRegions[uint32_t(index)]);
    if (name.contains(QChar(0))) return Refuse(QStringLiteral("名称不能含有空字符"));
    region.name = ToVWString(name);
    return SetRegion(index, region, QStringLiteral("重命名区域"));
}

bool DocumentEdit::SetRegionType(int index, int32_t type) {
    return SetRegionsType({index}, type);
}

// All entries are complete before any region changes. A region that already has the type takes
// part too; its exchange changes nothing, but it is still announced.
bool DocumentEdit::SetRegionsType(const std::vector<int>& indices, int32_t type) {
    if (indices.empty()) return Refuse(QStringLiteral("没有要修改的区域"));
    std::set<int> seen;
    std::vector<RegionValuesStep::Entry> entries(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) {
        if (!CheckIndex(RecordKind::Region, indices[i], false)) return false;
        if (!seen.insert(indices[i]).second)
            return Refuse(QStringLiteral("区域 %1 出现了两次").arg(indices[i]));
        const Region& region = *m_document->allRegions[uint32_t(indices[i])];
        entries[i].index = indices[i];
        entries[i].name = region.name;
        entries[i].type = type;
        for (const Vector3& p : region.points)
            if (!entries[i].points.push_back(p)) return Refuse(QStringLiteral("内存不足"));
    }
    auto* step = new RegionValuesStep(this, std::move(entries), QStringLiteral("修改区域类型"));
    if (!step->Apply()) {
        delete step;
        return Refuse(QStringLiteral("内存不足"));
    }
    m_stack->push(step);
    return true;
}

// The name is taken as given, even if another region has it; only DuplicateRegion and
// AppendRecords look for a free one.
bool DocumentEdit::InsertRegion(int index, const RegionSnapshot& region) {
    if (!CheckIndex(RecordKind::Region, index, true) || !CheckRegion(region)) return false;
    Region* record = new Region;
    record->name = region.name;
    record->type = region.type;
    if (!FillPoints(record->points, region.points)) {
        delete record; // the engine's vector found no memory for the points
        record = nullptr;
    }
    return PushInsert(RecordKind::Region, index, record, QStringLiteral("添加区域"));
}

bool DocumentEdit::RemoveRegion(int index) {
    return PushRemove(RecordKind::Region, index, QStringLiteral("删除区域"));
}

bool DocumentEdit::DuplicateRegion(int index, float offset) {
    if (!CheckIndex(RecordKind::Region, index, false)) return false;
    const Region& from = *static_cast<const Region*>(Record(RecordKind::Region, index));
    // The moved points are worked out and checked before anything is created, because adding the
    // offset can turn a finite coordinate into infinity. With offset 5, (10, 2, 20) becomes (15,
    // 2, 25); the height y stays.
    std::vector<Vector3> points(from.points.begin(), from.points.end());
    for (Vector3& p : points) {
        p.x += offset;
        p.z += offset;
    }
    if (!CheckFinite(points)) return false;
    Region* copy = static_cast<Region*>(CopyRecord(RecordKind::Region, &from));
    if (copy) {
        copy->name = ToVWString(RegionNames(*m_document).Copy(ToQString(from.name)));
        for (uint32_t i = 0; i < copy->points.size(); ++i)
            copy->points[i] = points[i];
    }
    // index is below the count, so index + 1 is at most the count and is a valid place to insert
    // without another check.
    return PushInsert(RecordKind::Region, index + 1, copy, QStringLiteral("复制区域"));
}

bool DocumentEdit::SetTransportBox(int index, const TransportBox& box) {
    if (!CheckIndex(RecordKind::Transport, index, false)) return false;
    if (!CheckFinite({box.vectorA, box.vectorB, box.vectorC})) return false;
    TransportBox value = box;
    // The step overwrites every field of the box, so the caller's number has to be replaced by the
    // position first, or the box would no longer match its place.
    value.index = index;
    m_stack->push(new RecordValueStep<TransportBox>(this, RecordKind::Transport, index, value,
                                                    QStringLiteral("修改传送框")));
    return true;
}

bool DocumentEdit::InsertTransportBox(int index, const TransportBox& box) {
    if (!CheckIndex(RecordKind::Transport, index, true)) return false;
    if (!CheckFinite({box.vectorA, box.vectorB, box.vectorC})) return false;
    // The number in the given box does not matter here, since PutRecord numbers the boxes from
    // this position on.
    return PushInsert(RecordKind::Transport, index, new TransportBox(box),
                      QStringLiteral("添加传送框"));
}

bool DocumentEdit::RemoveTransportBox(int index) {
    return PushRemove(RecordKind::Transport, index, QStringLiteral("删除传送框"));
}

bool DocumentEdit::DuplicateTransportBox(int index) {
    if (!CheckIndex(RecordKind::Transport, index, false)) return false;
    // The copy starts with the original's number and gets its own when PutRecord renumbers. Unlike
    // a duplicated region it is not moved, so it has the same coordinates as the original.
    return PushInsert(RecordKind::Transport, index + 1,
                      CopyRecord(RecordKind::Transport, Record(RecordKind::Transport, index)),
                      QStringLiteral("复制传送框"));
}

bool DocumentEdit::SetGuildBuilding(int index, const GuildBuilding& building) {
    if (!CheckIndex(RecordKind::GuildBuilding, index, false)) return false;
    if (!CheckFinite({building.vectorA, building.vectorB, building.vectorC})) return false;
    m_stack->push(new RecordValueStep<GuildBuilding>(this, RecordKind::GuildBuilding, index,
                                                     building, QStringLiteral("修改公会建筑")));
    return true;
}

bool DocumentEdit::InsertGuildBuilding(int index, const GuildBuilding& building) {
    if (!CheckIndex(RecordKind::GuildBuilding, index, true)) return false;
    if (!CheckFinite({building.vectorA, building.vectorB, building.vectorC})) return false;
    return PushInsert(RecordKind::GuildBuilding, index, new GuildBuilding(building),
                      QStringLiteral("添加公会建筑"));
}

bool DocumentEdit::RemoveGuildBuilding(int index) {
    return PushRemove(RecordKind::GuildBuilding, index, QStringLiteral("删除公会建筑"));
}

bool DocumentEdit::DuplicateGuildBuilding(int index) {
    if (!CheckIndex(RecordKind::GuildBuilding, index, false)) return false;
    return PushInsert(
        RecordKind::GuildBuilding, index + 1,
        CopyRecord(RecordKind::GuildBuilding, Record(RecordKind::GuildBuilding, index)),
        QStringLiteral("复制公会建筑"));
}

// All records are checked before the first is created, so a bad one anywhere in the set refuses
// the whole set. Regions, boxes and buildings are added in that order because the step needs each
// kind's entries together.
bool DocumentEdit::AppendRecords(const RecordSet& records, const QString& text) {
    if (!m_document) return Refuse(QStringLiteral("没有打开的文档"));
    if (records.Empty()) return Refuse(QStringLiteral("没有要添加的记录"));
    for (const RegionSnapshot& region : records.regions)
        if (!CheckRegion(region)) return false;
    for (const TransportBox& box : records.boxes)
        if (!CheckFinite({box.vectorA, box.vectorB, box.vectorC})) return false;
    for (const GuildBuilding& building : records.buildings)
        if (!CheckFinite({building.vectorA, building.vectorB, building.vectorC})) return false;
    auto* step = new RecordListStep(this, true, text); // frees what it holds when deleted
    RegionNames names(*m_document);
    // Each position counts the new records before it, which are in the list by the time it is
    // used: with five regions present, two new ones get 5 and 6.
    int at = Count(RecordKind::Region);
    for (const RegionSnapshot& from : records.regions) {
        auto* region = new Region;
        region->name = ToVWString(names.Unique(ToQString(from.name)));
        region->type = from.type;
        // Added to the step before its points are filled, so that deleting the step on failure
        // frees this region along with the earlier ones.
        step->Add(RecordKind::Region, at++, region);
        if (!FillPoints(region->points, from.points)) {
            delete step;
            return Refuse(QStringLiteral("内存不足"));
        }
    }
    at = Count(RecordKind::Transport);
    for (const TransportBox& box : records.boxes)
        step->Add(RecordKind::Transport, at++, new TransportBox(box));
    at = Count(RecordKind::GuildBuilding);
    for (const GuildBuilding& building : records.buildings)
        step->Add(RecordKind::GuildBuilding, at++, new GuildBuilding(building));
    if (!step->Apply()) {
        delete step;
        return Refuse(QStringLiteral("内存不足"));
    }
    m_stack->push(step);
    return true;
}

bool DocumentEdit::RemoveRecords(RecordKind kind, const std::vector<int>& indices,
                                 const QString& text) {
    if (indices.empty()) return Refuse(QStringLiteral("没有选中的记录"));
    std::vector<int> sorted = indices;
    // Sorting gives the step the ascending order it relies on and puts equal indices side by side,
    // so comparing neighbours finds a repeat. A repeated index would take out a second, wrong
    // record.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (!CheckIndex(kind, sorted[i], false)) return false;
        if (i > 0 && sorted[i] == sorted[i - 1])
            return Refuse(QStringLiteral("记录 %1 出现了两次").arg(sorted[i]));
    }
    auto* step = new RecordListStep(this, false, text);
    // All pointers are collected before Apply, while every index still refers to the list as the
    // caller saw it.
    for (int index : sorted)
        step->Add(kind, index, Record(kind, index));
    step->Apply(); // a removal always succeeds
    m_stack->push(step);
    return true;
}
