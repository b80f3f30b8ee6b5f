// The document panel beside the tabs: which file is open, whether it was read in
// full (and why not), how many records of each kind it holds, and every field of the record
// selected in a tab (or what several selected regions have in common), and below them the
// problems panel. The record's editable fields edit in place (Enter, F2, a double click or
// typing): the text goes to FieldEdited, whose receiver applies it to every selected record and
// says why not through ShowRefusal. Holds texts only, never pointers into the document.
#pragma once

#include "recordfields.h"

#include <QWidget>

class ProblemsPanel;
class QLabel;
class QTableWidget;
class Region;

class DocumentPanel : public QWidget {
    Q_OBJECT

public:
    explicit DocumentPanel(QWidget* parent = nullptr);

    // Sums up `document` (null: no document) read from `path` (empty: none chosen); `failure` is
    // shown when `complete` is false. Clears the record.
    void SetDocument(const Region* document, const QString& path, bool complete,
                     const QString& failure);
    // A record shown under another title than the one before also clears the refusal.
    void ShowRecord(const QString& title, const RecordFields& fields);
    void ClearRecord();
    void ShowRefusal(const QString& reason); // empty clears it
    QString Refusal() const;

    QString SummaryText() const;
    QString RecordTitle() const;
    QTableWidget* RecordTable() const { return m_record; }
    ProblemsPanel* Problems() const { return m_problems; }

signals:
    // The text typed into the value of field `field`, row `row` of the record's fields.
    void FieldEdited(int row, const QString& field, const QString& text);

private:
    QLabel* m_summary;
    QLabel* m_recordTitle;
    QTableWidget* m_record;
    QLabel* m_refusal;
    QString m_title;
    ProblemsPanel* m_problems;
};
