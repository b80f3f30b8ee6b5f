// The editor of a table cell whose text the view's owner checks before anything changes: the
// cell is edited as plain text in a line editor, and the text the user ends with goes to a
// callback on a later turn of the event loop (the callback may refill the table) instead of
// into the model, or at once through CommitOpenEditor. Unchanged text is dropped.
// User-interface thread only.
#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class CellDelegate : public QStyledItemDelegate {
public:
    // `apply` gets the edited cell and the text; `parent` outlives every call.
    using Apply = std::function<void(const QModelIndex& cell, const QString& text)>;
    CellDelegate(QObject* parent, Apply apply);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

    // When `focus` is the open editor of a cell of a view with a CellDelegate, ends the edit as
    // Enter would and applies its text now, so that what the cell shows is in the document.
    // True when there was such an editor.
    static bool CommitOpenEditor(QWidget* focus);

private:
    void ApplyPending() const;

    Apply m_apply;
    struct Pending {
        QPersistentModelIndex cell;
        QString text;
    };
    mutable std::vector<Pending> m_pending; // texts of ended edits not yet applied
};
