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
        name_ = name;
        invalidateFilter();
    }
    void SetType(std::optional<int> type) {
        type_ = type;
        invalidateFilter();
    }
    bool Filtered() const { return !name_.isEmpty() || type_.has_value(); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const QAbstractItemModel* model = sourceModel();
        if (type_ && model->index(row, kType, parent).data().toInt() != *type_) return false;
        return name_.isEmpty() || model->index(row, kName, parent)
                                      .data()
                                      .toString()
                                      .contains(name_, Qt::CaseInsensitive);
    }

private:
    QString name_;
    std::optional<int> type_;
};

RegionPage::RegionPage(QWidget* parent) : RecordPage(parent) {
    setObjectName(QStringLiteral("regionPage"));

    auto* filters = new QHBoxLayout;
    // The field's hint and the choices' texts ("类型 0") say what they filter, so they need no
    // labels and leave the room to the list even on a narrow page.
    nameFilter_ = new QLineEdit(this);
    nameFilter_->setObjectName(QStringLiteral("regionNameFilter"));
    nameFilter_->setPlaceholderText(QStringLiteral("按名称筛选"));
    nameFilter_->setClearButtonEnabled(true);
    nameFilter_->installEventFilter(new EnterSwallower(nameFilter_));
    filters->addWidget(nameFilter_, 1);
    typeFilter_ = new QComboBox(this);
    typeFilter_->setObjectName(QStringLiteral("regionTypeFilter"));
    typeFilter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filters->addWidget(typeFilter_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("regionCount"));
    filters->addWidget(count_);
    Content()->addLayout(filters);

    model_ = new QStandardItemModel(0, kColumnCount, this);
    model_->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("类型"), QStringLiteral("点数")});
    proxy_ = new RegionFilterModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(Qt::DisplayRole);

    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("regionList"));
    list_->setModel(proxy_);
    list_->setSortingEnabled(true);
    list_->sortByColumn(-1, Qt::AscendingOrder); // file order until a header is clicked
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAlternatingRowColors(true);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(false);
    list_->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    CompactRows(list_);

    points_ = new QTableWidget(0, 4, this);
    points_->setObjectName(QStringLiteral("regionPoints"));
    points_->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    points_->verticalHeader()->hide();
    points_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    points_->setSelectionBehavior(QAbstractItemView::SelectRows);
    points_->setAlternatingRowColors(true);
    points_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    CompactRows(points_);

    map_ = new RegionMapView(this);
    cursor_ = new QLabel(this);
    cursor_->setObjectName(QStringLiteral("mapCursor"));

    auto* left = new QSplitter(Qt::Vertical, this);
    left->addWidget(list_);
    left->addWidget(points_);
    left->setStretchFactor(0, 3);
    left->setStretchFactor(1, 2);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);
    rightLayout->addWidget(map_, 1);
    rightLayout->addWidget(cursor_);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName(QStringLiteral("regionSplitter"));
    split_->addWidget(left);
    split_->addWidget(right);
    split_->setStretchFactor(0, 2);
    split_->setStretchFactor(1, 3);
    split_->setSizes({400, 600}); // the map gets the larger share
    split_->setChildrenCollapsible(false);
    Content()->addWidget(split_, 1);

    connect(nameFilter_, &QLineEdit::textChanged, this, &RegionPage::SetNameFilter);
    connect(typeFilter_, &QComboBox::currentIndexChanged, this, [this](int item) {
        const QVariant type = typeFilter_->itemData(item);
        proxy_->SetType(type.isValid() ? std::optional<int>(type.toInt()) : std::nullopt);
        UpdateCount();
    });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RegionPage::OnListSelection);
    connect(map_, &RegionMapView::regionClicked, this, &RegionPage::SelectRegion);
    connect(map_, &RegionMapView::cursorMoved, this, [this](const QPointF& world) {
        cursor_->setText(QStringLiteral("光标：x = %1，z = %2")
                             .arg(world.x(), 0, 'f', 2)
                             .arg(world.y(), 0, 'f', 2));
    });
    connect(map_, &RegionMapView::cursorLeft, this, [this] { cursor_->setText(QString()); });
    cursor_->setText(QStringLiteral("滚轮缩放，拖动平移，双击显示全图"));
}

void RegionPage::Fill(const Region* document) {
    document_ = document;
    selected_ = -1;
    const QSignalBlocker blockList(list_->selectionModel());
    model_->removeRows(0, model_->rowCount());
    points_->setRowCount(0);

    QVector<RegionMapView::Outline> outlines;
    std::set<int> types;
    const uint32_t count = document ? document->allRegions.size() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Region* region = document->allRegions[i];
        RegionMapView::Outline outline;
        if (region) {
            outline.name = ToQString(region->name);
            outline.type = region->type;
            for (uint32_t p = 0; p < region->points.size(); ++p)
                outline.points << QPointF(region->points[p].x, region->points[p].z);
        }
        auto* name = new QStandardItem(outline.name);
        name->setData(int(i), kIndexRole);
        auto* type = new QStandardItem;
        type->setData(outline.type, Qt::DisplayRole);
        auto* points = new QStandardItem;
        points->setData(int(outline.points.size()), Qt::DisplayRole);
        model_->appendRow({name, type, points});
        types.insert(outline.type);
        outlines << outline;
    }
    map_->SetOutlines(outlines);

    const QVariant current = typeFilter_->currentData();
    {
        const QSignalBlocker blockTypes(typeFilter_);
        typeFilter_->clear();
        typeFilter_->addItem(QStringLiteral("全部类型"));
        for (int type : types)
            typeFilter_->addItem(QStringLiteral("类型 %1").arg(type), type);
        const int keep = current.isValid() ? typeFilter_->findData(current) : 0;
        typeFilter_->setCurrentIndex(keep < 0 ? 0 : keep);
    }
    const QVariant type = typeFilter_->currentData();
    proxy_->SetType(type.isValid() ? std::optional<int>(type.toInt()) : std::nullopt);
    list_->resizeColumnToContents(kType);
    list_->resizeColumnToContents(kPointCount);
    UpdateCount();
    emit regionSelected(-1);
}

void RegionPage::SelectRegion(int index) {
    if (index < 0 || index >= model_->rowCount()) {
        list_->clearSelection();
        return;
    }
    QModelIndex row = proxy_->mapFromSource(model_->index(index, kName));
    if (!row.isValid()) {
        // The filters hide it; the user asked for this region, so show everything.
        const QSignalBlocker blockTypes(typeFilter_);
        typeFilter_->setCurrentIndex(0);
        nameFilter_->clear();
        proxy_->SetName(QString());
        proxy_->SetType(std::nullopt);
        UpdateCount();
        row = proxy_->mapFromSource(model_->index(index, kName));
    }
    list_->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                             QItemSelectionModel::Rows);
    list_->setCurrentIndex(row);
    list_->scrollTo(row);
}

void RegionPage::OnListSelection() {
    const QModelIndexList rows = list_->selectionModel()->selectedRows(kName);
    const int index = rows.isEmpty() ? -1 : rows.first().data(kIndexRole).toInt();
    if (index == selected_) return;
    selected_ = index;
    map_->SetSelectedRegion(index);
    ShowPoints();
    emit regionSelected(index);
}

void RegionPage::ShowPoints() {
    const Region* region =
        document_ && selected_ >= 0 ? document_->allRegions[uint32_t(selected_)] : nullptr;
    const int count = region ? int(region->points.size()) : 0;
    points_->setSortingEnabled(false);
    points_->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const Vector3& p = region->points[uint32_t(i)];
        const QVariant values[] = {i, double(p.x), double(p.y), double(p.z)};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem;
            item->setData(Qt::DisplayRole, values[c]);
            points_->setItem(i, c, item);
        }
    }
}

void RegionPage::ShowTransportBox(const TransportBox* box) {
    if (!box) {
        map_->SetMarkers({});
        return;
    }
    const QString prefix = QStringLiteral("传送框 %1 ").arg(box->index);
    map_->SetMarkers({
        {QPointF(box->vectorA.x, box->vectorA.z), prefix + QStringLiteral("vectorA")},
        {QPointF(box->vectorB.x, box->vectorB.z), prefix + QStringLiteral("vectorB")},
        {QPointF(box->vectorC.x, box->vectorC.z), prefix + QStringLiteral("vectorC")},
    });
}

void RegionPage::SetNameFilter(const QString& text) {
    if (nameFilter_->text() != text)
        nameFilter_->setText(text); // comes back here through textChanged
    proxy_->SetName(text);
    UpdateCount();
}

void RegionPage::SetTypeFilter(std::optional<int> type) {
    const int item = type ? typeFilter_->findData(*type) : 0;
    if (item >= 0)
        typeFilter_->setCurrentIndex(item);
    else {
        // A type no region has: nothing matches.
        const QSignalBlocker blockTypes(typeFilter_);
        typeFilter_->setCurrentIndex(-1);
        proxy_->SetType(type);
        UpdateCount();
    }
}

int RegionPage::VisibleRegionCount() const {
    return proxy_->rowCount();
}

QString RegionPage::CursorText() const {
    return cursor_->text();
}

void RegionPage::UpdateCount() {
    const int total = model_->rowCount();
    count_->setText(proxy_->Filtered()
                        ? QStringLiteral("显示 %1 / %2 个").arg(proxy_->rowCount()).arg(total)
                        : QStringLiteral("共 %1 个").arg(total));
}

void RegionPage::resizeEvent(QResizeEvent* event) {
    RecordPage::resizeEvent(event);
    // A page taller than wide (the window at its template size) stacks the map under the list.
    const Qt::Orientation orientation = width() < height() ? Qt::Vertical : Qt::Horizontal;
    if (split_->orientation() != orientation) split_->setOrientation(orientation);
}
