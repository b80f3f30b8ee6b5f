/*
 * Collects six numbers in spin boxes and turns them into one QTransform on request. The
 * constructor makes the fields through Field(), with starting values that mean no move, no turn
 * and a scale of 1 about the given centre. Transform() reads the fields when it is called, so it
 * must be called while the dialog still exists.
 */
#include "transformdialog.h"

#include "map/transformtool.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>

namespace {

constexpr double kFar = 1e9; // map units a move or a centre may reach

QDoubleSpinBox* Field(QWidget* parent, const char* name, double low, double high, int decimals,
                      double value) {
    auto* field = new QDoubleSpinBox(parent);
    field->setObjectName(QLatin1String(name));
    field->setRange(low, high);
    field->setDecimals(decimals);
    // Comes after setDecimals: the spin box rounds a value to its current precision, two decimals
    // by default, so a centre of 12.345 would lose its last digit.
    field->setValue(value);
    field->setAccelerated(true);
    return field;
}

} // namespace

TransformDialog::TransformDialog(const QPointF& centre, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("transformDialog"));
    setWindowTitle(QStringLiteral("变换"));
    m_dx = Field(this, "dxField", -kFar, kFar, 3, 0);
    m_dz = Field(this, "dzField", -kFar, kFar, 3, 0);
    m_angle = Field(this, "angleField", -360, 360, 3, 0);
    m_angle->setSuffix(QStringLiteral("°"));
    // A factor of 0 would fold the selection onto its centre; a flip has its own commands.
    m_factor = Field(this, "factorField", 0.0001, 10000, 4, 1);
    m_centreX = Field(this, "centreXField", -kFar, kFar, 3, centre.x());
    // The map plane is x and z, so the y of a QPointF carries z here and in Transform().
    m_centreZ = Field(this, "centreZField", -kFar, kFar, 3, centre.y());
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("沿 x 移动："), m_dx);
    form->addRow(QStringLiteral("沿 z 移动："), m_dz);
    form->addRow(QStringLiteral("旋转角度（顺时针）："), m_angle);
    form->addRow(QStringLiteral("缩放比例："), m_factor);
    form->addRow(QStringLiteral("中心 x："), m_centreX);
    form->addRow(QStringLiteral("中心 z："), m_centreZ);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QTransform TransformDialog::Transform() const {
    const double factor = m_factor->value();
    // One factor serves both axes, so the scaling keeps proportions.
    return TransformTool::About(QPointF(m_centreX->value(), m_centreZ->value()), factor, factor,
                                m_angle->value(), m_dx->value(), m_dz->value());
}
