/*
 * Lists the problems found in the regions and tells its owner which record a chosen line stands
 * for. SetProblems replaces the whole list; each line carries its record's kind, index and point
 * as item data, and a click or activation reads these back and emits ProblemChosen. The panel
 * keeps no reference to the problems themselves, so the vector may go once SetProblems returns.
 */
#include "problemspanel.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// SetProblems stores under these roles and the constructor's `choose` reads them, both as int, so
// the two must change together.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;
constexpr int kPointRole = Qt::UserRole + 3;
// More lines than anyone reads only slow the list down; the title still gives the total.
constexpr size_t kMaxLines = 5000;

QString KindText(RegionProblemKind kind) {
    switch (kind) {
    case RegionProblemKind::UnreadNumber:
        return QStringLiteral("无法读取的数");
    case RegionProblemKind::TooFewPoints:
        return QStringLiteral("点数少于 3");
    case RegionProblemKind::SelfIntersection:
        return QStringLiteral("轮廓自相交");
    case RegionProblemKind::RepeatedPoint:
        return QStringLiteral("重复的相邻点");
    case RegionProblemKind::DuplicateName:
        return QStringLiteral("名称重复");
    case RegionProblemKind::OutsideBounds:
        return QStringLiteral("点在范围之外");
    case RegionProblemKind::BoxIndex:
        return QStringLiteral("传送框序号不符");
    case RegionProblemKind::DegenerateBox:
        return QStringLiteral("传送框退化");
    case RegionProblemKind::NameNotStorable:
        return QStringLiteral("名称无法写入");
    case RegionProblemKind::NonFiniteNumber:
        return QStringLiteral("坐标不是有限数");
    }
    // Reached by a kind without a case above, which then shows its plain name.
    return QString::fromUtf8(RegionProblemKindName(kind));
}

} // namespace

ProblemsPanel::ProblemsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("problemsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("problemsTitle"));
    layout->addWidget(m_title);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("problemsList"));
    m_list->setWordWrap(true);
    m_list->setUniformItemSizes(false);
    // Wrapped lines each need a layout: they are laid out a batch at a time between events,
    // so that thousands of them never hold up a frame.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    layout->addWidget(m_list, 1);
    // Serves both signals below. A double click can bring both, so a receiver must bear the same
    // choice twice.
    auto choose = [this](QListWidgetItem* item) {
        if (!item) return;
        emit ProblemChosen(RegionRecordKind(item->data(kKindRole).toInt()),
                           item->data(kIndexRole).toInt(), item->data(kPointRole).toInt());
    };
    connect(m_list, &QListWidget::itemClicked, this, choose);
    connect(m_list, &QListWidget::itemActivated, this, choose);
    // Gives the title its text for an empty list before the first results come.
    SetProblems({});
}

QString ProblemsPanel::Describe(const RegionProblem& problem) {
    QString place;
    // A problem without a line number gets no place at all.
    if (problem.line > 0)
        place = QStringLiteral("第 %1 行第 %2 列，").arg(problem.line).arg(problem.column);
    // All three texts go in with one call, so a percent sign in a record's name is not taken for a
    // marker.
    QString text = QStringLiteral("%1：%2%3")
                       .arg(KindText(problem.kind), place, QString::fromStdString(problem.record));
    // A negative point means the problem concerns no single point; 0 is a real one and is shown as
    // it is.
    if (problem.point >= 0) text += QStringLiteral("，点 %1").arg(problem.point);
    text += QStringLiteral("（%1）").arg(QString::fromStdString(problem.text));
    return text;
}

void ProblemsPanel::SetProblems(const std::vector<RegionProblem>& problems) {
    m_list->clear();
    const size_t shown = std::min(problems.size(), kMaxLines);
    for (size_t i = 0; i < shown; ++i) {
        const RegionProblem& problem = problems[i];
        // The list given as parent appends the item and owns it; clear() above deletes the earlier
        // ones.
        auto* item = new QListWidgetItem(Describe(problem), m_list);
        item->setData(kKindRole, int(problem.recordKind));
        item->setData(kIndexRole, problem.index);
        item->setData(kPointRole, problem.point);
    }
    // The title counts the problems, not the lines: 7000 problems give 7000 here, with the note
    // that the first 5000 are listed.
    m_title->setText(problems.empty()
                         ? QStringLiteral("<b>问题</b>：没有发现问题")
                         : QStringLiteral("<b>问题</b>：%1 个（单击一行选中它的记录）%2")
                               .arg(problems.size())
                               .arg(shown < problems.size()
                                        ? QStringLiteral("，只列出前 %1 个").arg(shown)
                                        : QString()));
}

// Counts the lines listed, so it stops at kMaxLines however many problems there are.
int ProblemsPanel::Count() const {
    return m_list->count();
}

QString ProblemsPanel::LineText(int row) const {
    // A row outside the list gives null, and so an empty text.
    const QListWidgetItem* item = m_list->item(row);
    return item ? item->text() : QString();
}
