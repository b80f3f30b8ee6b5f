// Every change the editor makes to a region document, as steps on one undo stack. Each public
// edit checks its arguments, applies itself, pushes one step and returns true; or changes
// nothing, returns false and keeps the reason for LastRefusal (also sent as Refused). After
// every step, undo and redo the document keeps its invariants: typeZeroRegions and
// typeOneRegions are the regions of type 0 and 1 in allRegions' order, box i has index i.
// The dialog owns this object and the document; a step owns the records it took out of the
// document (a removed region, an undone insertion) and frees them with the engine's delete.
// Undo and redo allocate nothing. User-interface thread only; another thread may read the
// document between changes when the owner's reader wait (SetReaderWait) ends it before each.
#pragma once

#include "region/region.h"

#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

class QUndoStack;

enum class RecordKind { Region, Transport, GuildBuilding };

// Text of the user interface as the document's wide text.
VWString ToVWString(const QString& text);

// What a region record holds, by value: the state an edit step keeps and restores.
struct RegionSnapshot {
    VWString name;
    int32_t type = 0;
    std::vector<Vector3> points;

    static RegionSnapshot Of(const Region& region);
};

// Records of every kind by value, as a paste brings them.
struct RecordSet {
    std::vector<RegionSnapshot> regions;
    std::vector<TransportBox> boxes;
    std::vector<GuildBuilding> buildings;

    bool Empty() const { return regions.empty() && boxes.empty() && buildings.empty(); }
};

class DocumentEdit : public QObject {
    Q_OBJECT

public:
    static constexpr int MIN_REGION_POINTS = 3;

    explicit DocumentEdit(QObject* parent = nullptr);
    ~DocumentEdit() override;

    // A new document (null for none): clears the undo stack, marks it clean and sends
    // DocumentReplaced. The caller keeps owning the document and frees it after this call.
    void SetDocument(Region* document);
    Region* Document() const { return m_document; }
    // Called before every change of the document and before it is replaced, so that a reader
    // on another thread that the owner started ends first. Empty: none.
    void SetReaderWait(std::function<void()> wait) { m_readerWait = std::move(wait); }
    QUndoStack* Stack() const { return m_stack; }
    // Why the last refused edit was refused, in the user's words.
    const QString& LastRefusal() const { return m_refusal; }

    // Regions, by position in allRegions. Every edit is refused without a document, for an
    // index outside the list (insertion: outside 0..size), for a coordinate that is not a
    // finite number, for fewer than MIN_REGION_POINTS points, and when memory runs out.
    struct PointsChange {
        int index;
        std::vector<Vector3> points;
    };
    bool SetRegion(int index, const RegionSnapshot& region, const QString& text);
    bool SetRegionPoints(int index, const std::vector<Vector3>& points, const QString& text);
    // Several regions' points in one step (vertices of several regions moved together); also
    // refused when a region appears twice.
    bool SetRegionsPoints(const std::vector<PointsChange>& changes, const QString& text);
    bool SetRegionName(int index, const QString& name); // also refused for a name with U+0000
    bool SetRegionType(int index, int32_t type);
    // One type for several regions in one step; also refused when a region appears twice.
    bool SetRegionsType(const std::vector<int>& indices, int32_t type);
    bool InsertRegion(int index, const RegionSnapshot& region);
    bool RemoveRegion(int index);
    // The copy follows the original, its points moved by `offset` along x and z so that it is
    // seen beside it, named "NAME 副本" (or "NAME 副本 2", 3, ... when that name is taken).
    bool DuplicateRegion(int index, float offset);

    // Several records at once, one step each. AppendRecords adds every record of `records` at
    // the end of its kind's list; a region keeps its name while no other region has it, else
    // it is named as a duplicate is. Refused when `records` is empty, and for a region or
    // coordinate each single insertion refuses. RemoveRecords takes out the records of one
    // kind at `indices` (each once, in any order).
    bool AppendRecords(const RecordSet& records, const QString& text);
    bool RemoveRecords(RecordKind kind, const std::vector<int>& indices, const QString& text);

    // Transport boxes: a box's index is always its position (the value given is ignored), and
    // an insertion or removal renumbers the boxes after it.
    bool SetTransportBox(int index, const TransportBox& box);
    bool InsertTransportBox(int index, const TransportBox& box);
    bool RemoveTransportBox(int index);
    bool DuplicateTransportBox(int index);

    bool SetGuildBuilding(int index, const GuildBuilding& building);
    bool InsertGuildBuilding(int index, const GuildBuilding& building);
    bool RemoveGuildBuilding(int index);
    bool DuplicateGuildBuilding(int index);

    // A new record of `kind` (Region*, TransportBox* or GuildBuilding*) with the values of
    // `record`, a region's name, type and points; null when the engine's vector finds no
    // memory. FreeRecord frees one (null: nothing) with the engine's delete.
    static void* CopyRecord(RecordKind kind, const void* record);
    static void FreeRecord(RecordKind kind, void* record);

signals:
    // Records first..last of a kind changed. Structural: records were inserted or removed at
    // first (last is then the end of the list after the change), so every later position moved.
    void RecordsChanged(RecordKind kind, int first, int last, bool structural);
    void DocumentReplaced(Region* document);
    void Refused(const QString& reason);

private:
    friend class RegionValuesStep;
    friend class RecordListStep;
    template <class T> friend class RecordValueStep;

    bool Refuse(const QString& reason);
    bool CheckIndex(RecordKind kind, int index, bool insertion);
    bool CheckPoints(const std::vector<Vector3>& points); // count, then CheckFinite
    bool CheckFinite(const std::vector<Vector3>& points);
    bool CheckFinite(std::initializer_list<Vector3> points);
    int Count(RecordKind kind) const;
    // A kind's owning list entry (Region*, TransportBox* or GuildBuilding*) and the two
    // structural changes. PutRecord fails only when a list must grow and cannot, which never
    // happens when it undoes a removal or redoes an insertion.
    void* Record(RecordKind kind, int index) const;
    bool PutRecord(RecordKind kind, int index, void* record);
    void* TakeRecord(RecordKind kind, int index);
    // Exchanges the region's name, type and points with the given ones, moving it between
    // the type lists; false (nothing changed) when a type list cannot grow.
    bool SwapRegionValues(int index, VWString& name, int32_t& type, VVector<Vector3>& points);
    bool PutInTypeList(int index, Region* region);
    void TakeFromTypeList(Region* region);
    VVector<Region*>* TypeList(int32_t type) const;
    bool PushInsert(RecordKind kind, int index, void* record, const QString& text);
    bool PushRemove(RecordKind kind, int index, const QString& text);
    bool CheckRegion(const RegionSnapshot& region); // CheckPoints, and a name without U+0000

    void WaitForReaders() const {
        if (m_readerWait) m_readerWait();
    }

    Region* m_document = nullptr;
    std::function<void()> m_readerWait;
    QUndoStack* m_stack;
    QString m_refusal;
};
