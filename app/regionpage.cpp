#include "regionpage.h"

#include "recordfields.h"
#include "regionmapview.h"

#include "region/region.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>
#include <set>

namespace {

enum Column { kName, kType, kPointCount, kColumnCount };
constexpr int kIndexRole = Qt::UserRole + 1; // the region's position in allRegions

// Enter in the filter field only applies the filter; it must not reach the dialog, where it
// would run the Open command.
class EnterSwallower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Rows whose name holds the name filter (any letter case) and whose type is the type filter.
class RegionFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetName(const QString& name) {
        m_name = name;
        invalidateFilter();
    }
    void SetType(std::optional<int> type) {
        m_type = type;
        invalidateFilter();
    }
    bool Filtered() const { return !m_name.isEmpty() || m_type.has_value(); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const QAbstractItemModel* model = sourceModel();
        if (m_type && model->index(row, kType, parent).data().toInt() != *m_type) return false;
        return m_name.isEmpty() || model->index(row, kName, parent)
                                       .data()
                                       .toString()
                                       .contains(m_name, Qt::CaseInsensitive);
    }

private:
    QString m_name;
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

    m_model = new QStandardItemModel(0, kColumnCount, this);
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("点数")});
    m_proxy = new RegionFilterModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(Qt::DisplayRole);

    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("regionList"));
    m_list->setModel(m_proxy);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(-1, Qt::AscendingOrder); // file order until a header is clicked
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAlternatingRowColors(true);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(false);
    m_list->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    CompactRows(m_list);

    m_points = new QTableWidget(0, 4, this);
    m_points->setObjectName(QStringLiteral("regionPoints"));
    m_points->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    m_points->verticalHeader()->hide();
    m_points->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_points->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_points->setAlternatingRowColors(true);
    m_points->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    CompactRows(m_points);

    m_map = new RegionMapView(this);
    m_cursor = new QLabel(this);
    m_cursor->setObjectName(QStringLiteral("mapCursor"));

    auto* left = new QSplitter(Qt::Vertical, this);
    left->addWidget(m_list);
    left->addWidget(m_points);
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
        m_proxy->SetType(type.isValid() ? std::optional<int>(type.toInt()) : std::nullopt);
        UpdateCount();
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RegionPage::OnListSelection);
    connect(m_map, &RegionMapView::RegionClicked, this, &RegionPage::SelectRegion);
    connect(m_map, &RegionMapView::CursorMoved, this, [this](const QPointF& world) {
        m_cursor->setText(QStringLiteral("光标：x = %1，z = %2")
                              .arg(world.x(), 0, 'f', 2)
                              .arg(world.y(), 0, 'f', 2));
    });
    connect(m_map, &RegionMapView::CursorLeft, this, [this] { m_cursor->setText(QString()); });
    m_cursor->setText(QStringLiteral("滚轮缩放，拖动平移，双击显示全图"));
}

void RegionPage::Fill(const Region* document) {
    m_document = document;
    m_selected = -1;
    const QSignalBlocker blockList(m_list->selectionModel());
    m_model->removeRows(0, m_model->rowCount());
    m_points->setRowCount(0);

    std::set<int> types;
    const uint32_t count = document ? document->allRegions.size() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Region* region = document->allRegions[i];
        auto* name = new QStandardItem(ToQString(region->name));
        name->setData(int(i), kIndexRole);
        auto* type = new QStandardItem;
        type->setData(region->type, Qt::DisplayRole);
        auto* points = new QStandardItem;
        points->setData(int(region->points.size()), Qt::DisplayRole);
        m_model->appendRow({name, type, points});
        types.insert(region->type);
    }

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
    emit RegionSelected(-1);
}

void RegionPage::UpdateRegions(int first, int last) {
    if (!m_document) return;
    const int count = int(m_document->allRegions.size());
    if (count != m_model->rowCount()) return; // a structural change refills the page instead
    for (int i = std::max(first, 0); i <= std::min(last, count - 1); ++i) {
        const Region* region = m_document->allRegions[uint32_t(i)];
        m_model->item(i, kName)->setText(ToQString(region->name));
        m_model->item(i, kType)->setData(region->type, Qt::DisplayRole);
        m_model->item(i, kPointCount)->setData(int(region->points.size()), Qt::DisplayRole);
    }
    if (m_selected >= first && m_selected <= last) ShowPoints();
}

void RegionPage::SelectRegion(int index) {
    if (index < 0 || index >= m_model->rowCount()) {
        m_list->clearSelection();
        return;
    }
    QModelIndex row = m_proxy->mapFromSource(m_model->index(index, kName));
    if (!row.isValid()) {
        // The filters hide it; the user asked for this region, so show everything.
        const QSignalBlocker blockTypes(m_typeFilter);
        m_typeFilter->setCurrentIndex(0);
        m_nameFilter->clear();
        m_proxy->SetName(QString());
        m_proxy->SetType(std::nullopt);
        UpdateCount();
        row = m_proxy->mapFromSource(m_model->index(index, kName));
    }
    m_list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                              QItemSelectionModel::Rows);
    m_list->setCurrentIndex(row);
    m_list->scrollTo(row);
}

void RegionPage::SelectPoint(int point) {
    if (point < 0 || point >= m_points->rowCount()) {
        m_points->clearSelection();
        return;
    }
    m_points->selectRow(point);
    m_points->scrollToItem(m_points->item(point, 0));
}

void RegionPage::OnListSelection() {
    const QModelIndexList rows = m_list->selectionModel()->selectedRows(kName);
    const int index = rows.isEmpty() ? -1 : rows.first().data(kIndexRole).toInt();
    if (index == m_selected) return;
    m_selected = index;
    m_map->SetSelectedRegion(index);
    ShowPoints();
    emit RegionSelected(index);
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
}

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
    m_proxy->SetName(text);
    UpdateCount();
}

void RegionPage::SetTypeFilter(std::optional<int> type) {
    const int item = type ? m_typeFilter->findData(*type) : 0;
    if (item >= 0)
        m_typeFilter->setCurrentIndex(item);
    else {
        // A type no region has: nothing matches.
        const QSignalBlocker blockTypes(m_typeFilter);
        m_typeFilter->setCurrentIndex(-1);
        m_proxy->SetType(type);
        UpdateCount();
    }
}

int RegionPage::VisibleRegionCount() const {
    return m_proxy->rowCount();
}

QString RegionPage::CursorText() const {
    return m_cursor->text();
}

void RegionPage::UpdateCount() {
    const int total = m_model->rowCount();
    m_count->setText(m_proxy->Filtered()
                         ? QStringLiteral("显示 %1 / %2 个").arg(m_proxy->rowCount()).arg(total)
                         : QStringLiteral("共 %1 个").arg(total));
}

void RegionPage::resizeEvent(QResizeEvent* event) {
    RecordPage::resizeEvent(event);
    // A page taller than wide (the window at its template size) stacks the map under the list.
    const Qt::Orientation orientation = width() < height() ? Qt::Vertical : Qt::Horizontal;
    if (m_split->orientation() != orientation) m_split->setOrientation(orientation);
}
