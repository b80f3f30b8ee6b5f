#include "recordtablepage.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kRecordRole = Qt::UserRole + 1;
}

RecordTablePage::RecordTablePage(const QString& tableName, const QStringList& columns,
                                 QWidget* parent)
    : RecordPage(parent), table_(new QTableWidget(0, int(columns.size()), this)) {
    table_->setObjectName(tableName);
    table_->setHorizontalHeaderLabels(columns);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setAlternatingRowColors(true);
    table_->setSortingEnabled(true);
    table_->sortByColumn(-1, Qt::AscendingOrder);
    CompactRows(table_);
    Content()->addWidget(table_, 1);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const int index = SelectedRecord();
        if (index == selected_) return;
        selected_ = index;
        emit recordSelected(index);
    });
}

void RecordTablePage::Fill(const Region* document) {
    const QVector<RecordFields> rows = document ? Rows(*document) : QVector<RecordFields>();
    {
        const QSignalBlocker block(table_);
        // Sorting while rows are filled in would move them under the loop's feet.
        const bool sorting = table_->isSortingEnabled();
        table_->setSortingEnabled(false);
        table_->clearContents();
        table_->setRowCount(int(rows.size()));
        for (int row = 0; row < rows.size(); ++row) {
            for (int column = 0; column < rows[row].size(); ++column) {
                auto* item = new QTableWidgetItem;
                item->setData(Qt::DisplayRole, rows[row][column].value);
                item->setData(kRecordRole, row);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table_->setItem(row, column, item);
            }
        }
        table_->setSortingEnabled(sorting);
        table_->resizeColumnsToContents();
    }
    selected_ = -1;
    emit recordSelected(-1);
}

void RecordTablePage::SelectRecord(int index) {
    for (int row = 0; index >= 0 && row < table_->rowCount(); ++row) {
        if (RecordAt(row) == index) {
            table_->selectRow(row);
            return;
        }
    }
    table_->clearSelection();
}

int RecordTablePage::RecordAt(int row) const {
    const QTableWidgetItem* item = table_->item(row, 0);
    return item ? item->data(kRecordRole).toInt() : -1;
}

int RecordTablePage::SelectedRecord() const {
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(kRecordRole).toInt();
}
