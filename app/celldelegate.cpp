#include "celldelegate.h"

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QTimer>

CellDelegate::CellDelegate(QObject* parent, Apply apply)
    : QStyledItemDelegate(parent), m_apply(std::move(apply)) {}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex&) const {
    return new QLineEdit(parent); // any text: the owner says what is refused and why
}

void CellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.data(Qt::DisplayRole).toString());
}

void CellDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || line->text() == index.data(Qt::DisplayRole).toString()) return;
    const QPersistentModelIndex cell(index);
    const QString text = line->text();
    const Apply apply = m_apply;
    // After the editor has closed; the delegate's parent as context drops the call if it goes.
    QTimer::singleShot(0, parent(), [apply, cell, text] {
        if (cell.isValid()) apply(cell, text);
    });
}
