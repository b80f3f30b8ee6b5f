#include "recordpage.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

RecordPage::RecordPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("incompleteBanner"));
    banner_->setWordWrap(true);
    banner_->setStyleSheet(QStringLiteral("QLabel { background: #fff4ce; color: #5c3c00; border: "
                                          "1px solid #e0b040; padding: 4px; }"));
    banner_->hide();
    layout->addWidget(banner_);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(content_, 1);
}

void RecordPage::SetDocument(const Region* document, const QString& incomplete,
                             const QString& reason) {
    banner_->setText(incomplete);
    banner_->setToolTip(incomplete.isEmpty() ? QString() : reason);
    banner_->setVisible(!incomplete.isEmpty());
    Fill(document);
}

bool RecordPage::MarkedIncomplete() const {
    return !banner_->isHidden();
}

QString RecordPage::IncompleteText() const {
    return banner_->text();
}

namespace {
constexpr int kRecordRole = Qt::UserRole + 1;
}

QTableWidget* RecordPage::AddRecordTable(const QString& objectName, const QStringList& columns) {
    auto* table = new QTableWidget(0, int(columns.size()), this);
    table->setObjectName(objectName);
    table->setHorizontalHeaderLabels(columns);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->setSortingEnabled(true);
    table->sortByColumn(-1, Qt::AscendingOrder);
    CompactRows(table);
    content_->addWidget(table, 1);
    return table;
}

void RecordPage::FillRecordTable(QTableWidget* table, const QVector<RecordFields>& rows) {
    // Sorting while rows are filled in would move them under the loop's feet.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows[row].size(); ++column) {
            auto* item = new QTableWidgetItem;
            item->setData(Qt::DisplayRole, rows[row][column].value);
            item->setData(kRecordRole, row);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, column, item);
        }
    }
    table->setSortingEnabled(sorting);
    table->resizeColumnsToContents();
}

int RecordPage::SelectedRecord(const QTableWidget* table) {
    const QList<QTableWidgetItem*> items = table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(kRecordRole).toInt();
}

int RecordPage::RecordAt(const QTableWidget* table, int row) {
    const QTableWidgetItem* item = table->item(row, 0);
    return item ? item->data(kRecordRole).toInt() : -1;
}

void RecordPage::CompactRows(QTableView* table) {
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
}
