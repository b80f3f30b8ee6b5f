/*
 * Builds a vertical frame with a hidden warning strip on top and an empty content layout below,
 * which derived pages fill with their widgets. SetDocument updates the strip first and then hands
 * the document to the page's Fill. The static helpers give pages a common row height and a common
 * line for refused edits.
 */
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
    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("incompleteBanner"));
    m_banner->setWordWrap(true);
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setStyleSheet(QStringLiteral("QLabel { background: #fff4ce; color: #5c3c00; border: "
                                           "1px solid #e0b040; padding: 4px; }"));
    m_banner->hide();
    layout->addWidget(m_banner);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    // The stretch gives spare height to the content, so the strip takes just what its text needs.
    layout->addLayout(m_content, 1);
}

void RecordPage::SetDocument(const Region* document, const QString& incomplete,
                             const QString& reason) {
    m_banner->setText(incomplete);
    // The reason may quote the file, which is no markup of ours.
    m_banner->setToolTip(
        incomplete.isEmpty() ? QString() : Qt::convertFromPlainText(reason, Qt::WhiteSpaceNormal));
    m_banner->setVisible(!incomplete.isEmpty());
    Fill(document);
}

bool RecordPage::MarkedIncomplete() const {
    // Asks whether the strip was hidden explicitly, so the answer also holds while the page itself
    // is not on screen, where isVisible() would be false.
    return !m_banner->isHidden();
}

QString RecordPage::IncompleteText() const {
    return m_banner->text();
}

void RecordPage::CompactRows(QTableView* table) {
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
}

QLabel* RecordPage::RefusalLine(QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText);
    line->setStyleSheet(QStringLiteral("QLabel { color: #a03000; }"));
    line->setFixedHeight(line->fontMetrics().lineSpacing() + 2);
    // The ignored width also keeps a long message from widening the page.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); // a long text is cut
    return line;
}

void RecordPage::SetRefusal(QLabel* line, const QString& reason) {
    line->setText(reason);
    line->setToolTip(reason);
}
