// The problems panel: one line per problem the region checks find in the document (numbers
// the reader could not read, with line and column, outlines, names, box indices...). Clicking
// a line reports its record and point so the dialog can select them. The panel keeps texts and
// places only, never pointers into the document. User-interface thread only.
#pragma once

#include "region/regioncheck.h"

#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;

class ProblemsPanel : public QWidget {
    Q_OBJECT

public:
    explicit ProblemsPanel(QWidget* parent = nullptr);

    // Shows `problems` (from CheckDocument), replacing what was shown.
    void SetProblems(const std::vector<RegionProblem>& problems);
    int Count() const;
    QString LineText(int row) const;
    QListWidget* List() const { return m_list; }

    // The line a problem gets: its kind, its record and the checks' own text.
    static QString Describe(const RegionProblem& problem);

signals:
    // A line was clicked or chosen with Enter: the record (kind, index in its list) and the
    // point concerned (-1 for none).
    void ProblemChosen(RegionRecordKind kind, int index, int point);

private:
    QLabel* m_title;
    QListWidget* m_list;
};
