#include "documentpanel.h"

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
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("documentSummary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    summary_->setFrameShape(QFrame::StyledPanel);
    summary_->setMargin(4);
    layout->addWidget(summary_);

    recordTitle_ = new QLabel(this);
    recordTitle_->setObjectName(QStringLiteral("recordTitle"));
    layout->addWidget(recordTitle_);
    record_ = new QTableWidget(0, 2, this);
    record_->setObjectName(QStringLiteral("recordFields"));
    record_->setHorizontalHeaderLabels({QStringLiteral("字段"), QStringLiteral("值")});
    record_->verticalHeader()->hide();
    record_->horizontalHeader()->setStretchLastSection(true);
    record_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    record_->setSelectionBehavior(QAbstractItemView::SelectRows);
    record_->setAlternatingRowColors(true);
    record_->verticalHeader()->setDefaultSectionSize(record_->fontMetrics().height() + 6);
    layout->addWidget(record_, 1);
    ClearRecord();
}

void DocumentPanel::SetDocument(const Region* document, const QString& path, bool complete,
                                const QString& failure) {
    QStringList lines;
    if (path.isEmpty()) {
        lines << (document ? QStringLiteral("新建的空文档，尚未读入文件。")
                           : QStringLiteral("尚未打开文件。单击“打开”选择 region.clt。"));
    } else {
        lines << QStringLiteral("文件：%1").arg(QDir::toNativeSeparators(path).toHtmlEscaped());
        lines << (complete
                      ? QStringLiteral("状态：已完整读入")
                      : QStringLiteral("<span style=\"color:#a03000\">状态：读入不完整。%1</span>")
                            .arg(failure.toHtmlEscaped()));
    }
    if (document) {
        lines << QStringLiteral("文件头数值：%1").arg(document->headerValue);
        lines << QStringLiteral("区域：%1 个（类型 0：%2 个，类型 1：%3 个）")
                     .arg(document->allRegions.size())
                     .arg(document->typeZeroRegions.size())
                     .arg(document->typeOneRegions.size());
        lines << QStringLiteral("传送框：%1 个").arg(document->transportBoxes.size());
        lines << QStringLiteral("公会建筑：%1 个").arg(document->guildBuildings.size());
    }
    summary_->setText(lines.join(QStringLiteral("<br>")));
    ClearRecord();
}

void DocumentPanel::ShowRecord(const QString& title, const RecordFields& fields) {
    recordTitle_->setText(QStringLiteral("<b>选中的记录：</b>%1").arg(title.toHtmlEscaped()));
    record_->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        record_->setItem(row, 0, new QTableWidgetItem(fields[row].name));
        auto* value = new QTableWidgetItem;
        value->setData(Qt::DisplayRole, fields[row].value);
        record_->setItem(row, 1, value);
    }
    record_->resizeColumnToContents(0);
}

void DocumentPanel::ClearRecord() {
    recordTitle_->setText(QStringLiteral("<b>选中的记录：</b>无"));
    record_->setRowCount(0);
}

QString DocumentPanel::SummaryText() const {
    return summary_->text();
}

QString DocumentPanel::RecordTitle() const {
    return recordTitle_->text();
}
