/*
 * Asks which region types to select by building a dialog with one checkable row per type. The
 * constructor stores the type number in a row's data, beside its display text. Chosen() later
 * walks the rows and reads check states and numbers back, so the rows are the sole record of the
 * answer. The OK button follows the same Chosen().
 */
#include "regiontypechooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTypeRole = Qt::UserRole + 1;

} // namespace

RegionTypeChooser::RegionTypeChooser(const std::map<int32_t, int>& counts,
                                     const std::set<int32_t>& checked, QWidget* parent)
    : QDialog(parent), m_list(new QListWidget(this)) {
    setObjectName(QStringLiteral("regionTypeChooser"));
    setWindowTitle(QStringLiteral("按类型选择"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("选中这些类型的所有区域："), this));
    m_list->setObjectName(QStringLiteral("regionTypes"));
    // A type in `checked` without an entry in `counts` gets no row and so drops out of the answer.
    for (const auto& [type, count] : counts) {
        auto* item = new QListWidgetItem(QStringLiteral("类型 %1（%2 个）").arg(type).arg(count));
        item->setData(kTypeRole, type);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.count(type) ? Qt::Checked : Qt::Unchecked);
        m_list->addItem(item);
    }
    if (m_list->count() > 0) m_list->setCurrentRow(0);
    layout->addWidget(m_list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto follow = [this] { m_ok->setEnabled(!Chosen().empty()); };
    connect(m_list, &QListWidget::itemChanged, this, follow);
    // The rows were filled before the connection was made, so this call gives the button its first
    // state: disabled when no row starts checked.
    follow();
}

std::set<int32_t> RegionTypeChooser::Chosen() const {
    std::set<int32_t> types;
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->checkState() == Qt::Checked)
            types.insert(m_list->item(row)->data(kTypeRole).toInt());
    return types;
}
