#include "ui/CustomSpinBox.h"

CustomSpinBox::CustomSpinBox(QWidget* parent) : QWidget(parent) {}

void CustomSpinBox::setMinimum(int minimum)
{
    m_minimum = minimum;
}

void CustomSpinBox::setMaximum(int maximum)
{
    m_maximum = maximum;
}

void CustomSpinBox::setSuffix(const QString& suffix)
{
    m_suffix = suffix;
}

void CustomSpinBox::setValue(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged(value);
}
