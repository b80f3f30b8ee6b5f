// The common frame of the three record tabs: a warning strip, shown while the document holds only
// the records read before a failure, above the page's own view. User-interface thread only.
#pragma once

#include "recordfields.h"

#include <QWidget>

class QLabel;
class QTableView;
class QVBoxLayout;
class Region;

class RecordPage : public QWidget {
    Q_OBJECT

public:
    explicit RecordPage(QWidget* parent = nullptr);

    // Shows the records of `document` (null: none). A non-empty `incomplete` text marks them as
    // incomplete; `reason`, the whole story, is its tooltip. A page may keep pointers into the
    // document until the next call.
    void SetDocument(const Region* document, const QString& incomplete, const QString& reason);

    bool MarkedIncomplete() const;
    QString IncompleteText() const;

    // The line under a view where refused edits say why: always one text line high, whether
    // or not it holds a message, so that the buttons beside it never move. The whole text is
    // also its tooltip.
    static QLabel* RefusalLine(QWidget* parent);
    static void SetRefusal(QLabel* line, const QString& reason);

protected:
    // Fills the page's view from `document`, which may be null.
    virtual void Fill(const Region* document) = 0;
    QVBoxLayout* Content() const { return m_content; }

    // Rows one text line high, so a table shows as many records as the page has room for.
    static void CompactRows(QTableView* table);

private:
    QLabel* m_banner;
    QVBoxLayout* m_content;
};
