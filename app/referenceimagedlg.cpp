/*
 * Fills the dialog's fields from a starting placement and turns them back into a placement when
 * asked. FromFields is the one place that reads them: edits of the file or of a corner run it to
 * enable or disable m_ok, and Result runs it again for the caller. Removing closes the dialog as
 * accepted too, so m_removed is what tells the two outcomes apart.
 */
#include "referenceimagedlg.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

ReferenceImageDlg::ReferenceImageDlg(const std::optional<MapReferencePlacement>& placement,
                                     const QPointF& topLeft, const QPointF& bottomRight,
                                     QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("referenceImageDialog"));
    setWindowTitle(QStringLiteral("参考图"));
    auto* form = new QFormLayout;
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("referenceFile"));
    m_file->setPlaceholderText(QStringLiteral("PNG 或 JPEG 图片"));
    auto* browse = new QPushButton(QStringLiteral("浏览(&B)..."), this);
    browse->setAutoDefault(false);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);
    form->addRow(QStringLiteral("文件(&F)："), fileRow);
    const char16_t* labels[] = {u"左上角 x：", u"左上角 z：", u"右下角 x：", u"右下角 z："};
    const char* names[] = {"referenceLeft", "referenceTop", "referenceRight", "referenceBottom"};
    // Without a placement the dialog starts with an empty path, the caller's corners and an
    // opacity of 0.5, shown as 50 %.
    const MapReferencePlacement start =
        placement.value_or(MapReferencePlacement{QString(), topLeft, bottomRight, 0.5});
    const double values[] = {start.topLeft.x(), start.topLeft.y(), start.bottomRight.x(),
                             start.bottomRight.y()};
    for (int i = 0; i < 4; ++i) {
        m_corners[i] = new QDoubleSpinBox(this);
        m_corners[i]->setObjectName(QLatin1String(names[i]));
        // Range and decimals come before the value, because setValue clamps and rounds to those in
        // force: the defaults, 0 to 99.99, would turn -250.125 into 0.
        m_corners[i]->setRange(-1e9, 1e9);
        m_corners[i]->setDecimals(3);
        m_corners[i]->setValue(values[i]);
        form->addRow(QString::fromUtf16(labels[i]), m_corners[i]);
    }
    m_opacity = new QSpinBox(this);
    m_opacity->setObjectName(QStringLiteral("referenceOpacity"));
    m_opacity->setRange(0, 100);
    m_opacity->setSuffix(QStringLiteral(" %"));
    // Rounded rather than cut: 0.29 * 100 is slightly under 29 in doubles, and a plain cast would
    // show 28.
    m_opacity->setValue(int(std::lround(start.opacity * 100)));
    form->addRow(QStringLiteral("不透明度(&O)："), m_opacity);
    m_file->setText(start.path);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("referenceOk"));
    m_remove = buttons->addButton(QStringLiteral("移除(&R)"), QDialogButtonBox::DestructiveRole);
    m_remove->setObjectName(QStringLiteral("referenceRemove"));
    m_remove->setEnabled(placement.has_value());
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    const auto check = [this] { m_ok->setEnabled(FromFields().Valid()); };
    connect(m_file, &QLineEdit::textChanged, this, check);
    for (QDoubleSpinBox* corner : m_corners)
        connect(corner, &QDoubleSpinBox::valueChanged, this, check);
    // The fields were filled before the signals were connected, so the button's first state is
    // worked out here.
    check();
    connect(browse, &QPushButton::clicked, this, &ReferenceImageDlg::Browse);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // Set before accept(), whose accepted signal may lead straight to a call of Result().
        m_removed = true;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

MapReferencePlacement ReferenceImageDlg::FromFields() const {
    MapReferencePlacement placement;
    const QString file = m_file->text().trimmed();
    // An empty field stays an empty path; a relative name is resolved against the working
    // directory, so the placement doesn't depend on that directory later.
    placement.path = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    placement.topLeft = QPointF(m_corners[0]->value(), m_corners[1]->value());
    placement.bottomRight = QPointF(m_corners[2]->value(), m_corners[3]->value());
    placement.opacity = m_opacity->value() / 100.0;
    return placement;
}

std::optional<MapReferencePlacement> ReferenceImageDlg::Result() const {
    if (m_removed) return std::nullopt;
    return FromFields();
}

void ReferenceImageDlg::Browse() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择参考图"), QFileInfo(m_file->text()).absolutePath(),
        QStringLiteral("图片 (*.png *.jpg *.jpeg)"));
    // A cancelled file dialog returns an empty string and leaves the field alone; a new text fires
    // textChanged, which runs the check again.
    if (!chosen.isEmpty()) m_file->setText(chosen);
}
