#include "recordtablepage.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kRecordRole = Qt::UserRole + 1;
}

RecordTablePage::RecordTablePage(const QString& tableName, const QStringList& columns,
                                 QWidget* parent)
    : RecordPage(parent), m_table(new QTableWidget(0, int(columns.size()), this)) {
    m_table->setObjectName(tableName);
    m_table->setHorizontalHeaderLabels(columns);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(true);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(-1, Qt::AscendingOrder);
    CompactRows(m_table);
    Content()->addWidget(m_table, 1);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const int index = SelectedRecord();
        if (index == m_selected) return;
        m_selected = index;
        emit RecordSelected(index);
    });
}

void RecordTablePage::Fill(const Region* document) {
    const QVector<RecordFields> rows = document ? Rows(*document) : QVector<RecordFields>();
    {
        const QSignalBlocker block(m_table);
        // Sorting while rows are filled in would move them under the loop's feet.
        const bool sorting = m_table->isSortingEnabled();
        m_table->setSortingEnabled(false);
        m_table->clearContents();
        m_table->setRowCount(int(rows.size()));
        for (int row = 0; row < rows.size(); ++row) {
            for (int column = 0; column < rows[row].size(); ++column) {
                auto* item = new QTableWidgetItem;
                item->setData(Qt::DisplayRole, rows[row][column].value);
                item->setData(kRecordRole, row);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_table->setItem(row, column, item);
            }
        }
        m_table->setSortingEnabled(sorting);
        m_table->resizeColumnsToContents();
    }
    m_selected = -1;
    emit RecordSelected(-1);
}

void RecordTablePage::SelectRecord(int index) {
    for (int row = 0; index >= 0 && row < m_table->rowCount(); ++row) {
        if (RecordAt(row) == index) {
            m_table->selectRow(row);
            return;
        }
    }
    m_table->clearSelection();
}

int RecordTablePage::RecordAt(int row) const {
    const QTableWidgetItem* item = m_table->item(row, 0);
    return item ? item->data(kRecordRole).toInt() : -1;
}

int RecordTablePage::SelectedRecord() const {
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(kRecordRole).toInt();
}
