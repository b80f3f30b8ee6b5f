/*
 * Shows the open file's state, the selected record's fields and the problems list as one column of
 * widgets. SetDocument rebuilds the summary label from its arguments and then empties the record
 * area, so a record has to be shown again after each call. ShowRecord fills the two-column table,
 * and an edit in the value column leaves through FieldEdited instead of being applied here. The
 * refusal line follows the stored record title: it survives showing the same title again and goes
 * when the title changes or the record is cleared.
 */
#include "documentpanel.h"

#include "celldelegate.h"
#include "problemspanel.h"
#include "recordpage.h"

#include "region/region.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

DocumentPanel::DocumentPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("documentPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* title = new QLabel(QStringLiteral("<b>文档</b>"), this);
    layout->addWidget(title);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("documentSummary"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_summary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_summary->setFrameShape(QFrame::StyledPanel);
    m_summary->setMargin(4);
    layout->addWidget(m_summary);

    m_recordTitle = new QLabel(this);
    m_recordTitle->setObjectName(QStringLiteral("recordTitle"));
    layout->addWidget(m_recordTitle);
    m_record = new QTableWidget(0, 2, this);
    m_record->setObjectName(QStringLiteral("recordFields"));
    m_record->setHorizontalHeaderLabels({QStringLiteral("字段"), QStringLiteral("值")});
    m_record->verticalHeader()->hide();
    m_record->horizontalHeader()->setStretchLastSection(true);
    m_record->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    // Tab moves the focus on to the next widget instead of from cell to cell.
    m_record->setTabKeyNavigation(false);
    // The callback takes the field's name from column 0 of the edited row, so that column has to
    // hold the bare name. Without an item there, nothing is sent.
    m_record->setItemDelegate(
        new CellDelegate(this, [this](const QModelIndex& cell, const QString& text) {
            const QTableWidgetItem* field = m_record->item(cell.row(), 0);
            if (field) emit FieldEdited(cell.row(), field->text(), text);
        }));
    m_record->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_record->setAlternatingRowColors(true);
    m_record->verticalHeader()->setDefaultSectionSize(m_record->fontMetrics().height() + 6);
    // The table and the problems panel both have stretch 1, so they share the spare height evenly.
    layout->addWidget(m_record, 1);
    m_refusal = RecordPage::RefusalLine(this);
    m_refusal->setObjectName(QStringLiteral("recordRefusal"));
    layout->addWidget(m_refusal);
    m_problems = new ProblemsPanel(this);
    layout->addWidget(m_problems, 1);
    // Has to come last, since it writes to the title label, the table and the refusal line made
    // above.
    ClearRecord();
}

void DocumentPanel::SetDocument(const Region* document, const QString& path, bool complete,
                                const QString& failure) {
    QStringList lines;
    if (path.isEmpty()) {
        lines << (document ? QStringLiteral("新建的空文档，尚未读入文件。")
                           : QStringLiteral("尚未打开文件。单击“打开”选择 region.clt。"));
    } else {
        // The label renders HTML, so the path is escaped: a folder named "a&b" goes in as
        // "a&amp;b".
        lines << QStringLiteral("文件：%1").arg(QDir::toNativeSeparators(path).toHtmlEscaped());
        const int unparsed = document ? UnparsedValueCount(*document) : 0;
        // An incomplete read takes precedence: with complete false and 3 unparsed values, only the
        // failure text appears, not the count.
        if (!complete)
            lines << QStringLiteral("<span style=\"color:#a03000\">状态：读入不完整。%1</span>")
                         .arg(failure.toHtmlEscaped());
        else if (unparsed > 0)
            lines << QStringLiteral("<span style=\"color:#a03000\">状态：已读入（%1 "
                                    "个值无法解析，见下面的问题）</span>")
                         .arg(unparsed);
        else
            lines << QStringLiteral("状态：已完整读入");
    }
    // Independent of the path: a new document without a file still gets its counts, and a path
    // without a document gets none.
    if (document) {
        lines << QStringLiteral("文件头数值：%1").arg(document->headerValue);
        lines << QStringLiteral("区域：%1 个（类型 0：%2 个，类型 1：%3 个）")
                     .arg(document->allRegions.size())
                     .arg(document->typeZeroRegions.size())
                     .arg(document->typeOneRegions.size());
        lines << QStringLiteral("传送框：%1 个").arg(document->transportBoxes.size());
        lines << QStringLiteral("公会建筑：%1 个").arg(document->guildBuildings.size());
    }
    m_summary->setText(lines.join(QStringLiteral("<br>")));
    ClearRecord();
}

void DocumentPanel::ShowRecord(const QString& title, const RecordFields& fields) {
    m_recordTitle->setText(QStringLiteral("<b>选中的记录：</b>%1").arg(title.toHtmlEscaped()));
    // Compared before m_title is overwritten below. Showing the same record again, as after a
    // refused edit, keeps the reason visible.
    if (title != m_title) ShowRefusal(QString()); // it spoke of another record
    m_title = title;
    m_record->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        auto* name = new QTableWidgetItem(fields[row].name);
        // Names stay read-only; otherwise text typed over a name would be sent as that field's new
        // value.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        m_record->setItem(row, 0, name);
        auto* value = new QTableWidgetItem;
        value->setData(Qt::DisplayRole, fields[row].value);
        if (!fields[row].editable) value->setFlags(value->flags() & ~Qt::ItemIsEditable);
        m_record->setItem(row, 1, value);
    }
    // Done after the rows are filled, because the width comes from their contents; the value
    // column takes the rest.
    m_record->resizeColumnToContents(0);
}

void DocumentPanel::ClearRecord() {
    m_recordTitle->setText(QStringLiteral("<b>选中的记录：</b>无"));
    m_record->setRowCount(0);
    // With the stored title empty, the next record with a non-empty title counts as a different
    // one.
    m_title.clear();
    ShowRefusal(QString());
}

void DocumentPanel::ShowRefusal(const QString& reason) {
    RecordPage::SetRefusal(m_refusal, reason);
}

QString DocumentPanel::Refusal() const {
    return m_refusal->text();
}

QString DocumentPanel::SummaryText() const {
    // Returns the markup, not the visible text: lines are separated by <br> and the path is
    // escaped.
    return m_summary->text();
}

QString DocumentPanel::RecordTitle() const {
    return m_recordTitle->text();
}
