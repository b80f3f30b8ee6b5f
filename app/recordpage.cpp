#include "recordpage.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

RecordPage::RecordPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    banner_ = new QLabel(this);
    banner_->setObjectName(QStringLiteral("incompleteBanner"));
    banner_->setWordWrap(true);
    banner_->setTextFormat(Qt::PlainText);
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
    // The reason may quote the file, which is no markup of ours.
    banner_->setToolTip(
        incomplete.isEmpty() ? QString() : Qt::convertFromPlainText(reason, Qt::WhiteSpaceNormal));
    banner_->setVisible(!incomplete.isEmpty());
    Fill(document);
}

bool RecordPage::MarkedIncomplete() const {
    return !banner_->isHidden();
}

QString RecordPage::IncompleteText() const {
    return banner_->text();
}

void RecordPage::CompactRows(QTableView* table) {
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
}
