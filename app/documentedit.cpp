#include "documentedit.h"

#include "recordfields.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <cmath>
#include <set>
#include <utility>

namespace {

bool HoldsZero(const VWString& text) {
    const char16_t* chars = text;
    for (int i = 0; i < text.GetLength(); ++i)
        if (chars[i] == 0) return true;
    return false;
}

bool FillPoints(VVector<Vector3>& to, const std::vector<Vector3>& from) {
    for (const Vector3& p : from)
        if (!to.push_back(p)) return false;
    return true;
}

} // namespace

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
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!Exchange(m_entries[i])) {
                while (i-- > 0)
                    Exchange(m_entries[i]);
                return false;
            }
        }
        Announce();
        return true;
    }
    void redo() override {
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
    void Announce() {
        for (const Entry& e : m_entries)
            emit m_edit->RecordsChanged(RecordKind::Region, e.index, e.index, false);
    }

    DocumentEdit* m_edit;
    std::vector<Entry> m_entries;
    bool m_applied = true;
};

// Inserts one record into, or removes one from, a kind's owning list. While the record is out
// of the document the step owns it.
class RecordListStep : public QUndoCommand {
public:
    RecordListStep(DocumentEdit* edit, RecordKind kind, int index, void* record, bool inserts,
                   const QString& text)
        : QUndoCommand(text), m_edit(edit), m_kind(kind), m_index(index), m_record(record),
          m_inserts(inserts) {}
    ~RecordListStep() override {
        if (!m_inDocument) DocumentEdit::FreeRecord(m_kind, m_record);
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
    bool Step(bool insert) {
        if (insert) {
            if (!m_edit->PutRecord(m_kind, m_index, m_record)) return false;
            m_inDocument = true;
        } else {
            m_record = m_edit->TakeRecord(m_kind, m_index);
            m_inDocument = false;
        }
        emit m_edit->RecordsChanged(m_kind, m_index, m_edit->Count(m_kind) - 1, true);
        return true;
    }

    DocumentEdit* m_edit;
    RecordKind m_kind;
    int m_index;
    void* m_record;
    bool m_inserts;
    bool m_inDocument = !m_inserts;
    bool m_pushed = false;
};

// Replaces every field of one transport box or guild building, exchanging the record's
// values with the step's on every undo and redo.
template <class T> class RecordValueStep : public QUndoCommand {
public:
    RecordValueStep(DocumentEdit* edit, RecordKind kind, int index, const T& value,
                    const QString& text)
        : QUndoCommand(text), m_edit(edit), m_kind(kind), m_index(index), m_value(value) {}

    void redo() override { Exchange(); }
    void undo() override { Exchange(); }

private:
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
    WaitForReaders();
    m_stack->clear();
    m_document = document;
    m_refusal.clear();
    emit DocumentReplaced(document);
}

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

bool DocumentEdit::CheckFinite(std::initializer_list<Vector3> points) {
    return CheckFinite(std::vector<Vector3>(points));
}

bool DocumentEdit::CheckFinite(const std::vector<Vector3>& points) {
    for (const Vector3& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return Refuse(QStringLiteral("坐标必须是有限的数"));
    return true;
}

VVector<Region*>* DocumentEdit::TypeList(int32_t type) const {
    if (type == 0) return &m_document->typeZeroRegions;
    if (type == 1) return &m_document->typeOneRegions;
    return nullptr;
}

bool DocumentEdit::PutInTypeList(int index, Region* region) {
    VVector<Region*>* list = TypeList(region->type);
    if (!list) return true;
    // Its place keeps the list in allRegions' order: after every earlier region of its type.
    uint32_t position = 0;
    for (int i = 0; i < index; ++i)
        if (m_document->allRegions[uint32_t(i)]->type == region->type) ++position;
    return list->insert(list->begin() + position, region) != nullptr;
}

void DocumentEdit::TakeFromTypeList(Region* region) {
    VVector<Region*>* list = TypeList(region->type);
    if (!list) return;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (*it == region) {
            list->erase(it);
            return;
        }
    }
}

bool DocumentEdit::SwapRegionValues(int index, VWString& name, int32_t& type,
                                    VVector<Vector3>& points) {
    WaitForReaders();
    Region* region = m_document->allRegions[uint32_t(index)];
    if (TypeList(type) != TypeList(region->type)) {
        const int32_t oldType = region->type;
        TakeFromTypeList(region);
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
    std::swap(region->name, name);
    region->points.swap(points);
    return true;
}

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

bool DocumentEdit::PutRecord(RecordKind kind, int index, void* record) {
    WaitForReaders();
    switch (kind) {
    case RecordKind::Region: {
        VVector<Region*>& all = m_document->allRegions;
        auto* region = static_cast<Region*>(record);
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

bool DocumentEdit::PushInsert(RecordKind kind, int index, void* record, const QString& text) {
    if (!record) return Refuse(QStringLiteral("内存不足"));
    auto* step = new RecordListStep(this, kind, index, record, true, text);
    if (!step->Apply()) {
        delete step; // frees the record, which never entered the document
        return Refuse(QStringLiteral("内存不足"));
    }
    m_stack->push(step);
    return true;
}

bool DocumentEdit::PushRemove(RecordKind kind, int index, const QString& text) {
    if (!CheckIndex(kind, index, false)) return false;
    auto* step = new RecordListStep(this, kind, index, Record(kind, index), false, text);
    step->Apply(); // a removal always succeeds
    m_stack->push(step);
    return true;
}

bool DocumentEdit::SetRegion(int index, const RegionSnapshot& region, const QString& text) {
    if (!CheckIndex(RecordKind::Region, index, false) || !CheckPoints(region.points)) return false;
    if (HoldsZero(region.name)) return Refuse(QStringLiteral("名称不能含有空字符"));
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
    std::set<int> seen;
    std::vector<RegionValuesStep::Entry> entries(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
        const PointsChange& change = changes[i];
        if (!CheckIndex(RecordKind::Region, change.index, false) || !CheckPoints(change.points))
            return false;
        if (!seen.insert(change.index).second)
            return Refuse(QStringLiteral("区域 %1 出现了两次").arg(change.index));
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
    RegionSnapshot region = RegionSnapshot::Of(*m_document->allRegions[uint32_t(index)]);
    if (name.contains(QChar(0))) return Refuse(QStringLiteral("名称不能含有空字符"));
    region.name = ToVWString(name);
    return SetRegion(index, region, QStringLiteral("重命名区域"));
}

bool DocumentEdit::SetRegionType(int index, int32_t type) {
    return SetRegionsType({index}, type);
}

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

bool DocumentEdit::InsertRegion(int index, const RegionSnapshot& region) {
    if (!CheckIndex(RecordKind::Region, index, true) || !CheckPoints(region.points)) return false;
    if (HoldsZero(region.name)) return Refuse(QStringLiteral("名称不能含有空字符"));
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

QString DocumentEdit::CopyName(const QString& name) const {
    std::set<QString> taken;
    for (const Region* region : m_document->allRegions)
        taken.insert(ToQString(region->name));
    const QString first = QStringLiteral("%1 副本").arg(name);
    QString candidate = first;
    for (int n = 2; taken.count(candidate); ++n)
        candidate = QStringLiteral("%1 %2").arg(first).arg(n);
    return candidate;
}

bool DocumentEdit::DuplicateRegion(int index, float offset) {
    if (!CheckIndex(RecordKind::Region, index, false)) return false;
    const Region& from = *static_cast<const Region*>(Record(RecordKind::Region, index));
    std::vector<Vector3> points(from.points.begin(), from.points.end());
    for (Vector3& p : points) {
        p.x += offset;
        p.z += offset;
    }
    if (!CheckFinite(points)) return false;
    Region* copy = static_cast<Region*>(CopyRecord(RecordKind::Region, &from));
    if (copy) {
        copy->name = ToVWString(CopyName(ToQString(from.name)));
        for (uint32_t i = 0; i < copy->points.size(); ++i)
            copy->points[i] = points[i];
    }
    return PushInsert(RecordKind::Region, index + 1, copy, QStringLiteral("复制区域"));
}

bool DocumentEdit::SetTransportBox(int index, const TransportBox& box) {
    if (!CheckIndex(RecordKind::Transport, index, false)) return false;
    if (!CheckFinite({box.vectorA, box.vectorB, box.vectorC})) return false;
    TransportBox value = box;
    value.index = index;
    m_stack->push(new RecordValueStep<TransportBox>(this, RecordKind::Transport, index, value,
                                                    QStringLiteral("修改传送框")));
    return true;
}

bool DocumentEdit::InsertTransportBox(int index, const TransportBox& box) {
    if (!CheckIndex(RecordKind::Transport, index, true)) return false;
    if (!CheckFinite({box.vectorA, box.vectorB, box.vectorC})) return false;
    return PushInsert(RecordKind::Transport, index, new TransportBox(box),
                      QStringLiteral("添加传送框"));
}

bool DocumentEdit::RemoveTransportBox(int index) {
    return PushRemove(RecordKind::Transport, index, QStringLiteral("删除传送框"));
}

bool DocumentEdit::DuplicateTransportBox(int index) {
    if (!CheckIndex(RecordKind::Transport, index, false)) return false;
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
