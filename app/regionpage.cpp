#include "regionpage.h"

#include "celldelegate.h"
#include "dialogcommands.h"
#include "documentedit.h"
#include "recordfields.h"
#include "regionmapview.h"

#include "region/region.h"
#include "region/regionsource.h"

#include <QAbstractTableModel>
#include <QBoxLayout>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The order is shared by the header labels, the items Fill appends and the column tests in
// ApplyListCell, so they have to change together. kColumnCount stays last because it sizes the
// model.
enum Column { kName, kType, kPointCount, kColumnCount };
// Set on the name item only, so a reader holding another cell must first go to the kName column of
// its row. Proxy rows cannot serve as region indices once the list is sorted or filtered.
constexpr int kIndexRole = Qt::UserRole + 1; // the region's position in allRegions

// Enter in the filter field only applies the filter; it must not reach the dialog, where it
// would run the Open command.
class EnterSwallower : public QObject {
public:
    using QObject::QObject;
    // Returning true ends the event here, before the field sees it and before it can travel on to
    // the parents.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The list's rows: one per region of the document, read from the document when shown, so that
// a document of any size is listed at once. The row count is the document's when it was set:
// a structural change sets the document again.
class RegionListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetDocument(const Region* document) {
        beginResetModel();
        m_document = document;
        m_rows = document ? int(document->allRegions.size()) : 0;
        endResetModel();
    }
    // Rows first..last show their regions' values again.
    void RowsChanged(int first, int last) {
        emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
    }
    QString Name(int row) const { return ToQString(RegionAt(row)->name); }
    // The region a row shows, or null for a row past the document's regions (between a
    // structural change and the reset that follows it).
    const Region* Shown(int row) const {
        return row >= 0 && row < m_rows && uint32_t(row) < m_document->allRegions.size()
                   ? RegionAt(row)
                   : nullptr;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : kColumnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const Region* region = index.isValid() ? Shown(index.row()) : nullptr;
        if (!region) return QVariant();
        if (role == kIndexRole) return index.row();
        if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
        switch (index.column()) {
        case kName:
            return ToQString(region->name);
        case kType:
            return region->type;
        case kPointCount:
            return int(region->points.size());
        }
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char16_t* const titles[] = {u"名称", u"类型", u"点数"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= kColumnCount)
            return QAbstractTableModel::headerData(section, orientation, role);
        return QString::fromUtf16(titles[section]);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable
                               : Qt::NoItemFlags;
    }

private:
    const Region* RegionAt(int row) const { return m_document->allRegions[uint32_t(row)]; }

    const Region* m_document = nullptr;
    int m_rows = 0;
};

// Rows whose name holds the name filter (any letter case) and whose type is the type filter,
// sorted as the list's header asks. Both read the regions themselves, not the shown texts: a
// filter or sort of tens of thousands of rows would otherwise make a string for every row, or
// two for every comparison. The order is the one the shown texts and numbers give.
class RegionFilterModel : public QSortFilterProxyModel {
public:
    explicit RegionFilterModel(RegionListModel* regions, QObject* parent)
        : QSortFilterProxyModel(parent), m_regions(regions) {
        setSourceModel(regions);
    }

    void SetName(const QString& name) {
        m_name = name;
        invalidate();
    }
    void SetType(std::optional<int> type) {
        m_type = type;
        invalidate();
    }
    bool Filtered() const { return !m_name.isEmpty() || m_type.has_value(); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        const Region* region = m_regions->Shown(row);
        if (!region) return false;
        if (m_type && region->type != *m_type) return false;
        return m_name.isEmpty() || NameOf(region).contains(m_name, Qt::CaseInsensitive);
    }
    // Names by their UTF-16 units, letter case counting; numbers by value. A row without a
    // region goes last.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const Region* a = m_regions->Shown(left.row());
        const Region* b = m_regions->Shown(right.row());
        if (!a || !b) return a && !b;
        switch (left.column()) {
        case kName:
            return NameOf(a).compare(NameOf(b), Qt::CaseSensitive) < 0;
        case kType:
            return a->type < b->type;
        case kPointCount:
            return a->points.size() < b->points.size();
        }
        return false;
    }

private:
    static QStringView NameOf(const Region* region) {
        return QStringView(static_cast<const char16_t*>(region->name),
                           qsizetype(region->name.GetLength()));
    }

    RegionListModel* m_regions;
    QString m_name;
    // No value lets every type through; 0 could not stand for that, since it is a type regions can
    // have.
    std::optional<int> m_type;
};

RegionPage::RegionPage(QWidget* parent) : RecordPage(parent) {
    setObjectName(QStringLiteral("regionPage"));

    auto* filters = new QHBoxLayout;
    // The field's hint and the choices' texts ("类型 0") say what they filter, so they need no
    // labels and leave the room to the list even on a narrow page.
    m_nameFilter = new QLineEdit(this);
    m_nameFilter->setObjectName(QStringLiteral("regionNameFilter"));
    m_nameFilter->setPlaceholderText(QStringLiteral("按名称筛选"));
    m_nameFilter->setClearButtonEnabled(true);
    m_nameFilter->installEventFilter(new EnterSwallower(m_nameFilter));
    filters->addWidget(m_nameFilter, 1);
    m_typeFilter = new QComboBox(this);
    m_typeFilter->setObjectName(QStringLiteral("regionTypeFilter"));
    m_typeFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filters->addWidget(m_typeFilter);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("regionCount"));
    filters->addWidget(m_count);
    Content()->addLayout(filters);

    m_model = new RegionListModel(this);
    m_proxy = new RegionFilterModel(m_model, this);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("regionList"));
    m_list->setModel(m_proxy);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(-1, Qt::AscendingOrder); // file order until a header is clicked
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setTabKeyNavigation(false); // Tab leaves the list
    m_list->setItemDelegate(new CellDelegate(this, [this](const QModelIndex& cell,
                                                          const QString& text) {
        ApplyListCell(cell.siblingAtColumn(kName).data(kIndexRole).toInt(), cell.column(), text);
    }));
    m_list->setAlternatingRowColors(true);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(false);
    m_list->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    CompactRows(m_list);
    // However small the page, the list keeps room for two rows under its header.
    m_list->setMinimumHeight(3 * m_list->verticalHeader()->defaultSectionSize() + 6);

    m_points = new QTableWidget(0, 4, this);
    m_points->setObjectName(QStringLiteral("regionPoints"));
    m_points->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    m_points->verticalHeader()->hide();
    m_points->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_points->setTabKeyNavigation(false);
    m_points->setItemDelegate(
        new CellDelegate(this, [this](const QModelIndex& cell, const QString& text) {
            ApplyPointCell(cell.row(), cell.column(), text);
        }));
    m_points->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_points->setAlternatingRowColors(true);
    m_points->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    CompactRows(m_points);

    m_map = new RegionMapView(this);
    m_cursor = new QLabel(this);
    m_cursor->setObjectName(QStringLiteral("mapCursor"));

    m_refusal = RefusalLine(this);
    m_refusal->setObjectName(QStringLiteral("regionRefusal"));
    auto makeButton = [this](const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(false);
        button->setEnabled(false);
        return button;
    };
    m_addRegion = makeButton(QStringLiteral("添加区域(&N)"));
    m_duplicateRegion = makeButton(QStringLiteral("创建副本(&U)"));
    m_deleteRegion = makeButton(QStringLiteral("删除(&L)"));
    m_insertPoint = makeButton(QStringLiteral("插入点(&I)"));
    m_deletePoint = makeButton(QStringLiteral("删除点(&E)"));
    auto* listBox = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    listLayout->addWidget(m_list, 1);
    auto* listButtons = new QHBoxLayout;
    for (QPushButton* button : {m_addRegion, m_duplicateRegion, m_deleteRegion})
        listButtons->addWidget(button);
    listButtons->addStretch(1);
    listLayout->addLayout(listButtons);
    auto* pointBox = new QWidget(this);
    auto* pointLayout = new QVBoxLayout(pointBox);
    pointLayout->setContentsMargins(0, 0, 0, 0);
    pointLayout->setSpacing(2);
    pointLayout->addWidget(m_points, 1);
    auto* pointButtons = new QHBoxLayout;
    for (QPushButton* button : {m_insertPoint, m_deletePoint})
        pointButtons->addWidget(button);
    pointButtons->addStretch(1);
    pointLayout->addLayout(pointButtons);
    pointLayout->addWidget(m_refusal);

    auto* left = new QSplitter(Qt::Vertical, this);
    left->setObjectName(QStringLiteral("regionListSplitter"));
    left->addWidget(listBox);
    left->addWidget(pointBox);
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 2);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);
    rightLayout->addWidget(m_map, 1);
    rightLayout->addWidget(m_cursor);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("regionSplitter"));
    m_split->addWidget(left);
    m_split->addWidget(right);
    m_split->setStretchFactor(0, 2);
    m_split->setStretchFactor(1, 3);
    m_split->setSizes({400, 600}); // the map gets the larger share
    m_split->setChildrenCollapsible(false);
    Content()->addWidget(m_split, 1);

    connect(m_nameFilter, &QLineEdit::textChanged, this, &RegionPage::SetNameFilter);
    connect(m_typeFilter, &QComboBox::currentIndexChanged, this, [this](int item) {
        const QVariant type = m_typeFilter->itemData(item);
        Filter([&] {
            m_proxy->SetType(type.isValid() ? std::optional<int>(type.toInt()) : std::nullopt);
        });
        ShowSelectionInList();
        UpdateCount();
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RegionPage::OnListSelection);
    connect(m_map, &RegionMapView::RegionClicked, this, [this](int index) {
        m_fromMap = true;
        SelectRegion(index);
        m_fromMap = false;
    });
    connect(m_map, &RegionMapView::RegionsChosen, this,
            [this](const QVector<int>& indices, int current) {
                m_fromMap = true;
                SelectRegions(indices, current);
                m_fromMap = false;
            });
    // The point table and the map's vertex handles show one selection.
    connect(m_points->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QVector<int> rows;
        for (const QModelIndex& index : m_points->selectionModel()->selectedRows())
            rows << index.row();
        m_map->SetSelectedVertices(rows);
    });
    connect(m_map, &RegionMapView::VerticesSelected, this, &RegionPage::ShowVertexSelection);
    connect(m_insertPoint, &QPushButton::clicked, this, &RegionPage::OnInsertPoint);
    connect(m_deletePoint, &QPushButton::clicked, this, &RegionPage::OnDeletePoints);
    connect(m_map, &RegionMapView::CursorMoved, this, [this](const QPointF& world) {
        m_mapCursor = world;
        QString text = QStringLiteral("光标：x = %1，z = %2")
                           .arg(world.x(), 0, 'f', 2)
                           .arg(world.y(), 0, 'f', 2);
        // Inside the selected region, its height there too.
        if (const std::optional<double> y = m_map->HeightAt(world))
            text += QStringLiteral("，y ≈ %1").arg(*y, 0, 'f', 2);
        m_cursor->setText(text);
    });
    connect(m_map, &RegionMapView::CursorLeft, this, [this] { m_cursor->setText(QString()); });
    m_cursor->setText(QStringLiteral("滚轮缩放，拖动框选，双击显示全图"));
}

void RegionPage::Fill(const Region* document) {
    m_document = document;
    m_selected = -1;
    ShowRefusal(QString()); // it spoke of the records shown before
    const QSignalBlocker blockList(m_list->selectionModel());
    m_points->setRowCount(0);
    m_model->SetDocument(document);

    std::set<int> types;
    const uint32_t count = document ? document->allRegions.size() : 0;
    for (uint32_t i = 0; i < count; ++i)
        types.insert(document->allRegions[i]->type);
    // The reset gave the header fresh sections; the sort order stays with the filter.
    m_list->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);

    const QVariant current = m_typeFilter->currentData();
    {
        const QSignalBlocker blockTypes(m_typeFilter);
        m_typeFilter->clear();
        m_typeFilter->addItem(QStringLiteral("全部类型"));
        for (int type : types)
            m_typeFilter->addItem(QStringLiteral("类型 %1").arg(type), type);
        const int keep = current.isValid() ? m_typeFilter->findData(current) : 0;
        m_typeFilter->setCurrentIndex(keep < 0 ? 0 : keep);
    }
    const QVariant type = m_typeFilter->currentData();
    m_proxy->SetType(type.isValid() ? std::optional<int>(type.toInt()) : std::nullopt);
    m_list->resizeColumnToContents(kType);
    m_list->resizeColumnToContents(kPointCount);
    UpdateCount();
    UpdateButtons();
    emit RegionSelected(-1);
}

void RegionPage::UpdateRegions(int first, int last) {
    if (!m_document) return;
    const int count = int(m_document->allRegions.size());
    if (count != m_model->rowCount()) return; // a structural change refills the page instead
    if (std::max(first, 0) <= std::min(last, count - 1))
        m_model->RowsChanged(std::max(first, 0), std::min(last, count - 1));
    if (m_selected >= first && m_selected <= last) ShowPoints();
}

void RegionPage::SelectRegion(int index) {
    if (index < 0 || index >= m_model->rowCount()) {
        m_list->clearSelection();
        SetSelected(-1);
        return;
    }
    const QModelIndex row = m_proxy->mapFromSource(m_model->index(index, kName));
    if (!row.isValid()) {
        // The filters hide it: they stay as the user set them, and the count says so.
        const QSignalBlocker blockList(m_list->selectionModel());
        m_list->clearSelection();
        SetSelected(index);
        return;
    }
    // Current before selected: the selection's handler takes the current row as the selected.
    m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    m_list->scrollTo(row);
}

void RegionPage::SelectRegions(const QVector<int>& indices, int current) {
    // The list's rows of the regions, one range for each run of adjacent rows: selecting (and
    // reading back) every region of a large document stays quick.
    std::vector<int> rows;
    rows.reserve(size_t(indices.size()));
    for (int index : indices) {
        if (index < 0 || index >= m_model->rowCount()) continue;
        const QModelIndex row = m_proxy->mapFromSource(m_model->index(index, kName));
        if (row.isValid()) rows.push_back(row.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Each range spans the row's every column: widened by the Rows flag instead, every range
    // would be merged into the ones before it, each with each.
    QItemSelection ranges;
    const int lastColumn = m_proxy->columnCount() - 1;
    for (size_t first = 0, last = 0; first < rows.size(); first = ++last) {
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        ranges.append(QItemSelectionRange(m_proxy->index(rows[first], 0),
                                          m_proxy->index(rows[last], lastColumn)));
    }
    const QModelIndex currentRow = current >= 0 && current < m_model->rowCount()
                                       ? m_proxy->mapFromSource(m_model->index(current, kName))
                                       : QModelIndex();
    // Current before selected: the selection's handler takes the current row as the selected.
    m_list->selectionModel()->setCurrentIndex(currentRow, QItemSelectionModel::NoUpdate);
    const int seen = m_listSelections;
    // The old selection goes first, quietly: replaced in one step, each of its ranges would be
    // compared with each new one, which for two selections of thousands of runs (one type's
    // regions, then another's) takes seconds. Its rows are drawn again instead.
    if (m_list->selectionModel()->hasSelection()) {
        const QSignalBlocker blockList(m_list->selectionModel());
        m_list->selectionModel()->clearSelection();
        m_list->viewport()->update();
    }
    m_list->selectionModel()->select(ranges, QItemSelectionModel::ClearAndSelect);
    // The list's selection did not change, so it sent nothing: the map takes the list's still,
    // leaving out the regions the list's filters hide.
    if (m_listSelections == seen) OnListSelection();
}

void RegionPage::SelectTypes(const std::set<int32_t>& types) {
    QVector<int> indices;
    for (uint32_t i = 0; m_document && i < m_document->allRegions.size(); ++i)
        if (types.count(m_document->allRegions[i]->type)) indices << int(i);
    SelectRegions(indices, -1);
}

// Selecting the row fires the table's selection signal, so the map's vertex handles follow. An
// index outside the table clears the selection instead.
void RegionPage::SelectPoint(int point) {
    if (point < 0 || point >= m_points->rowCount()) {
        m_points->clearSelection();
        return;
    }
    m_points->selectRow(point);
    m_points->scrollToItem(m_points->item(point, 0));
}

void RegionPage::OnListSelection() {
    ++m_listSelections;
    // Read range by range: asking row by row whether it is selected would go through every
    // range for each row.
    QVector<int> indices;
    std::vector<bool> seen(size_t(m_proxy->rowCount()));
    for (const QItemSelectionRange& range : m_list->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (!seen[size_t(row)]) {
                seen[size_t(row)] = true;
                indices << m_proxy->index(row, kName).data(kIndexRole).toInt();
            }
    // Of several rows the current one is the selected region, whose points the table shows.
    const QModelIndex current = m_list->currentIndex();
    const int index = current.isValid() && m_list->selectionModel()->isRowSelected(current.row())
                          ? current.siblingAtColumn(kName).data(kIndexRole).toInt()
                      : indices.isEmpty() ? -1
                                          : indices.last();
    // A filter that hides the selected row takes it out of the list, not out of the selection,
    // and selects nothing else (ShowSelectionInList follows).
    if (m_filtering) return;
    SetSelected(index);
    m_map->SetSelectedRegions(indices, index);
    emit RegionsSelected();
    // Chosen in the list, the region comes into view on the map.
    if (index >= 0 && !m_fromMap) m_map->RevealRecord(RecordKind::Region, index);
}

void RegionPage::SetSelected(int index) {
    if (index == m_selected) {
        UpdateCount();
        return;
    }
    m_selected = index;
    ShowRefusal(QString()); // it spoke of the region selected before
    m_map->SetSelectedRegion(index);
    ShowPoints();
    UpdateButtons();
    UpdateCount();
    emit RegionSelected(index);
}

// Null makes both tables read-only and disables the buttons. The filters, the selection and the
// map keep working from the document given to Fill.
void RegionPage::SetEdit(DocumentEdit* edit) {
    m_edit = edit;
    const auto triggers = edit ? QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed
                               : QAbstractItemView::NoEditTriggers;
    m_list->setEditTriggers(triggers);
    m_points->setEditTriggers(triggers);
    UpdateButtons();
}

void RegionPage::SetCommands(const DialogCommands& commands) {
    commands.Bind(m_addRegion, Command::Add);
    commands.Bind(m_duplicateRegion, Command::Duplicate);
    commands.Bind(m_deleteRegion, Command::Delete);
    commands.AddRecordKeys(m_list);
    commands.AddClipboardActions(m_list);
    m_list->addAction(commands.Action(Command::ZoomToSelection));
    m_list->addAction(commands.Action(Command::SelectAll));
    m_list->addAction(commands.Action(Command::SelectByType));
    m_list->addAction(commands.Action(Command::Measure));
    // The flips' keys (Shift and a letter) would take a name typed into the list: the map's.
    m_list->addAction(commands.Action(Command::Transform));
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void RegionPage::UpdateButtons() {
    const bool selected = m_edit && m_document && m_selected >= 0;
    m_insertPoint->setEnabled(selected);
    m_deletePoint->setEnabled(selected);
}

void RegionPage::ShowRefusal(const QString& reason) {
    SetRefusal(m_refusal, reason);
}

QString RegionPage::Refusal() const {
    return m_refusal->text();
}

// index is the region's index in the document, already translated from the list row. Text that is
// not an integer is refused before m_edit is called, and the point count is never editable here.
void RegionPage::ApplyListCell(int index, int column, const QString& text) {
    if (!m_edit) return;
    bool done = false;
    if (column == kName) {
        done = m_edit->SetRegionName(index, text);
    } else if (column == kType) {
        int32_t type = 0;
        if (!ReadIntegerField(text, &type)) {
            ShowRefusal(QStringLiteral("类型：“%1”不是整数。").arg(text));
            return;
        }
        done = m_edit->SetRegionType(index, type);
    } else {
        ShowRefusal(QStringLiteral("点数随点的插入和删除而变。"));
        return;
    }
    ShowRefusal(done ? QString() : m_edit->LastRefusal());
}

void RegionPage::ApplyPointCell(int point, int column, const QString& text) {
    const Region* region =
        m_document && m_selected >= 0 ? m_document->allRegions[uint32_t(m_selected)] : nullptr;
    if (!m_edit || !region || point < 0 || uint32_t(point) >= region->points.size()) return;
    if (column < 1 || column > 3) {
        ShowRefusal(QStringLiteral("序号随点的位置而变。"));
        return;
    }
    float value = 0;
    const char* axes[] = {"x", "y", "z"};
    if (!ReadCoordinateField(text, &value)) {
        ShowRefusal(QStringLiteral("点 %1 的 %2：“%3”不是有限的数。")
                        .arg(point)
                        .arg(QLatin1String(axes[column - 1]), text));
        return;
    }
    std::vector<Vector3> points(region->points.begin(), region->points.end());
    float* fields[] = {&points[size_t(point)].x, &points[size_t(point)].y,
                       &points[size_t(point)].z};
    *fields[column - 1] = value;
    const QString step = QStringLiteral("修改点 %1").arg(point);
    // Through the map, where the region is drawn, so that shared vertices go along; a region
    // the map leaves out is changed alone.
    const bool done = RegionHasNonFinitePoint(*region)
                          ? m_edit->SetRegionPoints(m_selected, points, step)
                          : m_map->SetSelectedPoint(point, points[size_t(point)], step);
    ShowRefusal(done ? QString() : m_edit->LastRefusal());
}

bool RegionPage::RenameSelected(const QString& name) {
    if (!m_edit || m_selected < 0) return false;
    if (SelectedRegions().size() > 1) {
        ShowRefusal(QStringLiteral("名称只能逐个修改。"));
        return false;
    }
    ApplyListCell(m_selected, kName, name);
    return Refusal().isEmpty();
}

bool RegionPage::SetTypeOfSelected(const QString& text) {
    if (!m_edit || m_selected < 0) return false;
    int32_t type = 0;
    if (!ReadIntegerField(text, &type)) {
        ShowRefusal(QStringLiteral("类型：“%1”不是整数。").arg(text));
        return false;
    }
    const QVector<int> selected = SelectedRegions();
    const bool done = m_edit->SetRegionsType({selected.begin(), selected.end()}, type);
    ShowRefusal(done ? QString() : m_edit->LastRefusal());
    return done;
}

void RegionPage::DuplicateSelected() {
    if (!m_edit || m_selected < 0) return;
    // One grid step off the original, so that the copy is seen and can be dragged apart.
    if (!m_edit->DuplicateRegion(m_selected, float(m_map->GridStep())))
        ShowRefusal(m_edit->LastRefusal());
    else
        SelectRegion(m_selected + 1);
}

void RegionPage::DeleteSelected() {
    if (m_edit && m_selected >= 0 && !m_edit->RemoveRegion(m_selected))
        ShowRefusal(m_edit->LastRefusal());
}

void RegionPage::AddRegion() {
    if (!m_edit || !m_document) return;
    // A small triangle at the map's centre, selected so that it can be edited at once.
    const QPointF centre = m_map->ToWorld(QPointF(m_map->width() / 2.0, m_map->height() / 2.0));
    const float size = float(std::max(40.0 / std::max(m_map->Scale(), 1e-9), 1.0));
    RegionSnapshot region;
    const QString name = QStringLiteral("新区域");
    region.name = VWString(reinterpret_cast<const char16_t*>(name.utf16()));
    region.type = 0;
    const float x = float(centre.x());
    const float z = float(centre.y());
    region.points = {{x, 0, z}, {x + size, 0, z}, {x, 0, z + size}};
    const int at = m_selected >= 0 ? m_selected + 1 : int(m_document->allRegions.size());
    if (!m_edit->InsertRegion(at, region)) {
        ShowRefusal(m_edit->LastRefusal());
        return;
    }
    SelectRegion(at);
}

void RegionPage::OnInsertPoint() {
    const Region* region =
        m_document && m_selected >= 0 ? m_document->allRegions[uint32_t(m_selected)] : nullptr;
    if (!m_edit || !region || region->points.size() == 0) return;
    // After the selected point (else the last), halfway to the next one round the outline.
    const QList<QTableWidgetItem*> rows = m_points->selectedItems();
    const int count = int(region->points.size());
    const int after = rows.isEmpty() ? count - 1 : rows.first()->row();
    // Through the map where it draws the region, so that a shared edge gets it too.
    if (!RegionHasNonFinitePoint(*region)) {
        const bool done = m_map->InsertVertex(after, 0.5);
        ShowRefusal(done ? QString() : m_edit->LastRefusal());
        return;
    }
    const Vector3& a = region->points[uint32_t(after)];
    const Vector3& b = region->points[uint32_t((after + 1) % count)];
    std::vector<Vector3> points(region->points.begin(), region->points.end());
    points.insert(points.begin() + after + 1,
                  Vector3{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2});
    if (!m_edit->SetRegionPoints(m_selected, points, QStringLiteral("插入点"))) {
        ShowRefusal(m_edit->LastRefusal());
        return;
    }
    ShowRefusal(QString());
    SelectPoint(after + 1);
}

void RegionPage::OnDeletePoints() {
    const Region* region =
        m_document && m_selected >= 0 ? m_document->allRegions[uint32_t(m_selected)] : nullptr;
    if (!m_edit || !region) return;
    std::set<int> gone;
    for (const QTableWidgetItem* item : m_points->selectedItems())
        gone.insert(item->row());
    if (gone.empty()) {
        ShowRefusal(QStringLiteral("先在点表中选中要删除的点。"));
        return;
    }
    // The rows chosen are the map's chosen vertices: the map removes them with those lying on
    // them, where it draws the region.
    if (!RegionHasNonFinitePoint(*region)) {
        const bool done = m_map->DeleteChosenVertices();
        ShowRefusal(done ? QString() : m_edit->LastRefusal());
        return;
    }
    std::vector<Vector3> points;
    for (uint32_t i = 0; i < region->points.size(); ++i)
        if (!gone.count(int(i))) points.push_back(region->points[i]);
    if (!m_edit->SetRegionPoints(m_selected, points, QStringLiteral("删除点"))) {
        ShowRefusal(m_edit->LastRefusal());
        return;
    }
    ShowRefusal(QString());
}

void RegionPage::ShowPoints() {
    const Region* region =
        m_document && m_selected >= 0 ? m_document->allRegions[uint32_t(m_selected)] : nullptr;
    const int count = region ? int(region->points.size()) : 0;
    m_points->setSortingEnabled(false);
    m_points->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const Vector3& p = region->points[uint32_t(i)];
        const QVariant values[] = {i, double(p.x), double(p.y), double(p.z)};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem;
            item->setData(Qt::DisplayRole, values[c]);
            m_points->setItem(i, c, item);
        }
    }
    // A coordinate the file gave as no number is marked until it holds one the user typed.
    if (region)
        for (const RegionWarning& w : RegionWarningsHolding(*m_document)) {
            const int column = w.field[0] == 'x' ? 1 : w.field[0] == 'y' ? 2 : 3;
            if (w.kind != RegionRecordKind::Region || w.record != m_selected || w.point < 0 ||
                w.point >= count || w.nonFinite || w.field[1] != 0)
                continue;
            QTableWidgetItem* item = m_points->item(w.point, column);
            item->setBackground(UnparsedValueColour());
            item->setToolTip(UnparsedValueTip(w, item->data(Qt::DisplayRole).toDouble()));
        }
    // A refill after an edit keeps the vertices chosen on the map.
    ShowVertexSelection(m_map->SelectedVertices());
}

void RegionPage::ShowVertexSelection(const QVector<int>& points) {
    // Without the block, the table's selection handler would send these rows straight back to the
    // map.
    const QSignalBlocker block(m_points->selectionModel());
    QItemSelection rows;
    for (int p : points)
        if (p >= 0 && p < m_points->rowCount())
            rows.select(m_points->model()->index(p, 0),
                        m_points->model()->index(p, m_points->columnCount() - 1));
    m_points->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    // The view learns of selection changes through the signals blocked above, so it has to be told
    // to repaint.
    m_points->viewport()->update();
}

// Only x and z are passed on, since the map is seen from above. Null removes the markers.
void RegionPage::ShowTransportBox(const TransportBox* box) {
    if (!box) {
        m_map->SetMarkers({});
        return;
    }
    const QString prefix = QStringLiteral("传送框 %1 ").arg(box->index);
    m_map->SetMarkers({
        {QPointF(box->vectorA.x, box->vectorA.z), prefix + QStringLiteral("vectorA")},
        {QPointF(box->vectorB.x, box->vectorB.z), prefix + QStringLiteral("vectorB")},
        {QPointF(box->vectorC.x, box->vectorC.z), prefix + QStringLiteral("vectorC")},
    });
}

void RegionPage::SetNameFilter(const QString& text) {
    if (m_nameFilter->text() != text)
        m_nameFilter->setText(text); // comes back here through textChanged
    Filter([&] { m_proxy->SetName(text); });
    ShowSelectionInList();
    UpdateCount();
}

void RegionPage::Filter(const std::function<void()>& change) {
    // The list's selection goes first, quietly (ShowSelectionInList shows the selected region
    // again): a selection of thousands of rows would be carried through each run of rows the
    // filter takes out, which takes seconds.
    {
        const QSignalBlocker blockList(m_list->selectionModel());
        m_list->selectionModel()->clearSelection();
    }
    m_filtering = true;
    change();
    m_filtering = false;
}

// m_selected, not the list's highlight, holds the selection, so a region hidden by a filter is
// highlighted again once it reappears. Signals are blocked to keep this from running
// OnListSelection, which would centre the map.
void RegionPage::ShowSelectionInList() {
    const QSignalBlocker blockList(m_list->selectionModel());
    const QModelIndex row = m_selected >= 0 && m_selected < m_model->rowCount()
                                ? m_proxy->mapFromSource(m_model->index(m_selected, kName))
                                : QModelIndex();
    if (!row.isValid()) {
        m_list->clearSelection();
        return;
    }
    m_list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
    m_list->setCurrentIndex(row);
}

void RegionPage::SetTypeFilter(std::optional<int> type) {
    const int item = type ? m_typeFilter->findData(*type) : 0;
    if (item >= 0)
        m_typeFilter->setCurrentIndex(item);
    else {
        // A type no region has: nothing matches.
        const QSignalBlocker blockTypes(m_typeFilter);
        m_typeFilter->setCurrentIndex(-1);
        Filter([&] { m_proxy->SetType(type); });
        UpdateCount();
    }
}

int RegionPage::VisibleRegionCount() const {
    return m_proxy->rowCount();
}

QPointF RegionPage::PasteTarget() const {
    return m_mapCursor.value_or(
        m_map->ToWorld(QPointF(m_map->width() / 2.0, m_map->height() / 2.0)));
}

QString RegionPage::CursorText() const {
    return m_cursor->text();
}

void RegionPage::ShowStatus(const QString& text) {
    m_cursor->setText(text);
}

void RegionPage::UpdateCount() {
    const int total = m_model->rowCount();
    QString text = m_proxy->Filtered()
                       ? QStringLiteral("显示 %1 / %2 个").arg(m_proxy->rowCount()).arg(total)
                       : QStringLiteral("共 %1 个").arg(total);
    if (m_selected >= 0 && m_selected < total &&
        !m_proxy->mapFromSource(m_model->index(m_selected, kName)).isValid())
        text += QStringLiteral("，选中的“%1”被筛选隐藏").arg(m_model->Name(m_selected));
    m_count->setText(text);
}

QString RegionPage::CountText() const {
    return m_count->text();
}

void RegionPage::FocusNameFilter() {
    m_nameFilter->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old text lets the next typed character replace it.
    m_nameFilter->selectAll();
}

void RegionPage::resizeEvent(QResizeEvent* event) {
    RecordPage::resizeEvent(event);
    // A page taller than wide (the window at its least size) stacks the map under the list.
    const Qt::Orientation orientation = width() < height() ? Qt::Vertical : Qt::Horizontal;
    // Resize events come in quick succession while the window is dragged, so the splitter is laid
    // out anew only when the shape really flips. A square page counts as wide.
    if (m_split->orientation() != orientation) m_split->setOrientation(orientation);
}
