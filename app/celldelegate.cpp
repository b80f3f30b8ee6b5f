/*
 * Queues the text of an ended edit in setModelData and passes it to the callback from
 * ApplyPending, leaving the model alone. A zero timer normally empties the queue; CommitOpenEditor
 * empties it at once, and the timer then finds nothing to do.
 */
#include "celldelegate.h"

#include <QAbstractItemView>
#include <QLineEdit>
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
    m_pending.push_back({QPersistentModelIndex(index), line->text()});
    // After the editor has closed; the delegate as context drops the call if it goes.
    QTimer::singleShot(0, this, [this] { ApplyPending(); });
}

void CellDelegate::ApplyPending() const {
    // The callback may end another edit or come back here, so the loop runs over a local list
    // while m_pending takes new entries.
    std::vector<Pending> pending;
    pending.swap(m_pending);
    for (const Pending& edit : pending)
        if (edit.cell.isValid()) m_apply(edit.cell, edit.text);
}

bool CellDelegate::CommitOpenEditor(QWidget* focus) {
    auto* editor = qobject_cast<QLineEdit*>(focus);
    for (QWidget* widget = focus; editor && widget; widget = widget->parentWidget()) {
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        if (!view) continue;
        auto* delegate = dynamic_cast<CellDelegate*>(view->itemDelegate());
        if (!delegate || view->indexWidget(view->currentIndex()) != editor) return false;
        // The view answers commitData by calling setModelData, which queues the text, so this must
        // come before ApplyPending below.
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        delegate->ApplyPending();
        return true;
    }
    return false;
}
