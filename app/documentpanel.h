// The document panel beside the tabs: which file is open, whether it was read in
// full (and why not), how many records of each kind it holds, and every field of the record
// selected in a tab, and below them the problems panel. Holds texts only, never pointers into
// the document.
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
    void ShowRecord(const QString& title, const RecordFields& fields);
    void ClearRecord();

    QString SummaryText() const;
    QString RecordTitle() const;
    QTableWidget* RecordTable() const { return m_record; }
    ProblemsPanel* Problems() const { return m_problems; }

private:
    QLabel* m_summary;
    QLabel* m_recordTitle;
    QTableWidget* m_record;
    ProblemsPanel* m_problems;
};
