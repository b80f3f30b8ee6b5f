/*
 * Shows one kind of record as a sortable table and passes edits to a DocumentEdit. Fill rebuilds
 * the rows in record order and stores the record index in every cell, because sorting later
 * separates rows from records. Selection, cell edits and commands all translate through that
 * stored index. m_selected remembers the record last announced, so RecordSelected follows a change
 * of record and not every change of the selection. Derived pages supply the rows, the field setter
 * and the insertion through Rows, SetField and InsertNew.
 */
#include "recordtablepage.h"

#include "celldelegate.h"
#include "dialogcommands.h"
#include "documentedit.h"
#include "recordfields.h"

#include "region/region.h"
#include "region/regionsource.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The item role under which a cell keeps its record's index. It travels with the cell when the
// table is sorted.
constexpr int kRecordRole = Qt::UserRole + 1;

} // namespace

RecordTablePage::RecordTablePage(RecordKind kind, const QString& tableName,
                                 const QStringList& columns, QWidget* parent)
    : RecordPage(parent), m_kind(kind), m_table(new QTableWidget(0, int(columns.size()), this)) {
    m_table->setObjectName(tableName);
    m_table->setHorizontalHeaderLabels(columns);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate hands over the typed text together with the record index read from the cell,
    // not the row, so the edit reaches the right record in a sorted table.
    m_table->setItemDelegate(
        new CellDelegate(this, [this](const QModelIndex& cell, const QString& text) {
            ApplyCell(cell.data(kRecordRole).toInt(), cell.column(), text);
        }));
    // Tab leaves the table for the next control instead of walking its cells.
    m_table->setTabKeyNavigation(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setAlternatingRowColors(true);
    m_table->setSortingEnabled(true);
    // Column -1 means no sort column, so records appear in document order until the user clicks a
    // header.
    m_table->sortByColumn(-1, Qt::AscendingOrder);
    CompactRows(m_table);
    Content()->addWidget(m_table, 1);

    m_refusal = RefusalLine(this);
    m_refusal->setObjectName(QStringLiteral("cellRefusal"));
    Content()->addWidget(m_refusal);
    auto* buttons = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("添加(&N)"), this);
    m_duplicate = new QPushButton(QStringLiteral("创建副本(&U)"), this);
    m_delete = new QPushButton(QStringLiteral("删除(&L)"), this);
    for (QPushButton* button : {m_add, m_duplicate, m_delete}) {
        // Otherwise Enter in the surrounding dialog could press one of these buttons.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    Content()->addLayout(buttons);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const int index = SelectedRecord();
        // Extending a selection can leave the announced record the same; returning here keeps the
        // refusal text and spares listeners a repeated signal.
        if (index == m_selected) return;
        m_selected = index;
        ShowRefusal(QString()); // it spoke of the record selected before
        emit RecordSelected(index);
    });
}

// A null `edit` makes the table read-only, and the editing methods below then return without doing
// anything.
void RecordTablePage::SetEdit(DocumentEdit* edit) {
    m_edit = edit;
    m_table->setEditTriggers(edit ? QAbstractItemView::DoubleClicked |
                                        QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
}

void RecordTablePage::SetCommands(const DialogCommands& commands) {
    commands.Bind(m_add, Command::Add);
    commands.Bind(m_duplicate, Command::Duplicate);
    commands.Bind(m_delete, Command::Delete);
    commands.AddRecordKeys(m_table);
    commands.AddClipboardActions(m_table);
    // This policy makes the table's own actions its context menu.
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString RecordTablePage::Refusal() const {
    return m_refusal->text();
}

void RecordTablePage::ShowRefusal(const QString& reason) {
    SetRefusal(m_refusal, reason);
}

// Parses the text by the type of the value now shown, then lets SetField decide. True means the
// value was accepted; on false after a refusal, the line under the table says why, prefixed with
// the column's name.
bool RecordTablePage::ApplyCell(int index, int column, const QString& text) {
    if (!m_edit || index < 0) return false;
    const QTableWidgetItem* header = m_table->horizontalHeaderItem(column);
    const QString field = header ? header->text() : QString();
    // The kind of a field is the kind of the value it shows: ints are integers, the rest
    // coordinates.
    QVariant shown;
    // `index` is a record, not a row, so the row showing it has to be searched for.
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (RecordAt(row) == index && m_table->item(row, column))
            shown = m_table->item(row, column)->data(Qt::DisplayRole);
    const bool integer = shown.typeId() == QMetaType::Int;
    int32_t whole = 0;
    float coordinate = 0;
    const bool ok =
        integer ? ReadIntegerField(text, &whole) : ReadCoordinateField(text, &coordinate);
    // A double holds every 32-bit integer and every float exactly, so one SetField signature
    // serves both kinds without loss.
    const double value = integer ? double(whole) : double(coordinate);
    if (!ok) {
        // Both texts go in through one arg call, so a "%1" typed by the user is not taken for a
        // placeholder.
        ShowRefusal(integer ? QStringLiteral("%1：“%2”不是整数。").arg(field, text)
                            : QStringLiteral("%1：“%2”不是有限的数。").arg(field, text));
        return false;
    }
    if (!SetField(*m_edit, index, column, value)) {
        const QString why = m_edit->LastRefusal();
        ShowRefusal(why.isEmpty() ? QStringLiteral("%1 不能修改。").arg(field)
                                  : QStringLiteral("%1：%2").arg(field, why));
        return false;
    }
    ShowRefusal(QString());
    return true;
}

void RecordTablePage::AddRecord() {
    if (!m_edit || !m_edit->Document()) return;
    const int count = m_table->rowCount();
    // A new record goes right after the selected one, or at the end: with five records and record
    // 2 selected it becomes record 3, with none selected record 5.
    const int at = m_selected >= 0 ? m_selected + 1 : count;
    if (!InsertNew(*m_edit, at)) ShowRefusal(m_edit->LastRefusal());
    SelectRecord(at);
}

void RecordTablePage::DuplicateSelected() {
    if (!m_edit || m_selected < 0) return;
    // Kept in a local because a Fill caused by the edit resets m_selected to -1. The copy is
    // expected directly after its original, at `at` + 1.
    const int at = m_selected;
    const bool done = m_kind == RecordKind::Transport ? m_edit->DuplicateTransportBox(at)
                                                      : m_edit->DuplicateGuildBuilding(at);
    if (!done) ShowRefusal(m_edit->LastRefusal());
    SelectRecord(at + 1);
}

void RecordTablePage::DeleteSelected() {
    if (!m_edit || m_selected < 0) return;
    const int at = m_selected;
    // Any kind other than Transport is handled as a guild building, so this page serves just those
    // two kinds.
    const bool done = m_kind == RecordKind::Transport ? m_edit->RemoveTransportBox(at)
                                                      : m_edit->RemoveGuildBuilding(at);
    if (!done) ShowRefusal(m_edit->LastRefusal());
}

void RecordTablePage::Fill(const Region* document) {
    const QVector<RecordFields> rows = document ? Rows(*document) : QVector<RecordFields>();
    {
        // Rebuilding would otherwise send selection changes for half-filled rows; listeners get
        // the single RecordSelected(-1) at the end instead.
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
                // Row and record index agree at this moment because sorting is off and the rows
                // are filled in list order.
                item->setData(kRecordRole, row);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_table->setItem(row, column, item);
            }
        }
        // Must come before sorting is restored, since MarkUnparsed uses record numbers as row
        // numbers. Turning sorting back on reorders the rows at once if a sort column is set.
        if (document) MarkUnparsed(*document);
        m_table->setSortingEnabled(sorting);
        m_table->resizeColumnsToContents();
    }
    m_selected = -1;
    ShowRefusal(QString()); // it spoke of the records shown before
    // Sent even when nothing was selected before, so listeners drop whatever they showed from the
    // previous content.
    emit RecordSelected(-1);
}

void RecordTablePage::MarkUnparsed(const Region& document) {
    const RegionRecordKind kind = m_kind == RecordKind::Transport ? RegionRecordKind::TransportBox
                                                                  : RegionRecordKind::GuildBuilding;
    // Until sorting is turned back on, row i shows record i and the columns are the fields.
    for (const RegionWarning& w : RegionWarningsHolding(document)) {
        // Skips warnings about other kinds of record, values that were read as nan or inf, and
        // record numbers outside the table.
        if (w.kind != kind || w.nonFinite || w.record < 0 || w.record >= m_table->rowCount())
            continue;
        for (int column = 0; column < m_table->columnCount(); ++column) {
            const QTableWidgetItem* header = m_table->horizontalHeaderItem(column);
            QTableWidgetItem* item = m_table->item(w.record, column);
            // The warning's field name is compared with the column heading, so renaming a column
            // would silently lose its marks.
            if (!header || !item || header->text() != QLatin1String(w.field)) continue;
            item->setBackground(UnparsedValueColour());
            item->setToolTip(UnparsedValueTip(w, item->data(Qt::DisplayRole).toDouble()));
        }
    }
}

// Selecting the row goes through itemSelectionChanged and so announces the record. A negative
// index, or one that no row shows, clears the selection.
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

// The current row may itself be unselected, for instance after a Ctrl+click that deselects it;
// then the first selected cell decides. -1 means that nothing is selected.
int RecordTablePage::SelectedRecord() const {
    // Of several rows the current one, as in the region list.
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid() && m_table->selectionModel()->isRowSelected(current.row()))
        return RecordAt(current.row());
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->data(kRecordRole).toInt();
}

void RecordTablePage::SelectRecords(const QVector<int>& indices) {
    QItemSelection rows;
    int current = -1;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (!indices.contains(RecordAt(row))) continue;
        rows.select(m_table->model()->index(row, 0),
                    m_table->model()->index(row, m_table->columnCount() - 1));
        // The last index given becomes the current record: for {2, 5} it is the row showing 5. An
        // empty list never gets here, because the check above skips every row.
        if (RecordAt(row) == indices.last()) current = row;
    }
    // The current cell is set first, without touching the selection, so that SelectedRecord
    // already sees it when the select call below reports the change.
    if (current >= 0)
        m_table->selectionModel()->setCurrentIndex(m_table->model()->index(current, 0),
                                                   QItemSelectionModel::NoUpdate);
    m_table->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    if (current >= 0) m_table->scrollToItem(m_table->item(current, 0));
}

QVector<int> RecordTablePage::SelectedRecords() const {
    QVector<int> indices;
    for (const QModelIndex& row : m_table->selectionModel()->selectedRows())
        if (const int index = RecordAt(row.row()); index >= 0) indices << index;
    // The rows arrive in no dependable record order, so rows showing records 4, 0 and 2 are
    // returned as 0, 2, 4, the ascending order RecordsMimeData expects.
    std::sort(indices.begin(), indices.end());
    return indices;
}
