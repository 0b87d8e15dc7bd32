#include "segment_size_field.h"

#include "is_integer.h"
#include "segment_size.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

SegmentSizeField::SegmentSizeField(QWidget* parent) : QAbstractSpinBox(parent) {
    setWrapping(false);
    // Keyboard users step with Up/Down; holding an arrow speeds up through the long list.
    setAccelerated(true);
}

void SegmentSizeField::set_text(const QString& text) {
    lineEdit()->setText(text);
}

void SegmentSizeField::stepBy(int steps) {
    if (steps == 0) {
        return;
    }
    const QString current = text();
    long long next = 0;
    if (!is_integer(current)) {
        next = first_step_value;
    } else {
        const long long value = to_segment_size(current);
        if (value < first_step_value) {
            next = first_step_value;
        } else if (value > last_step_value) {
            next = last_step_value;
        } else {
            // Both operands lie within a few million, so the sum cannot overflow.
            next = std::clamp(value + steps, first_step_value, last_step_value);
        }
    }
    set_text(QString::number(next));
}

QValidator::State SegmentSizeField::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void SegmentSizeField::fixup(QString&) const {
    // Every text is acceptable; nothing is ever corrected.
}

QAbstractSpinBox::StepEnabled SegmentSizeField::stepEnabled() const {
    const QString current = text();
    if (!is_integer(current)) {
        return StepUpEnabled | StepDownEnabled;
    }
    const long long value = to_segment_size(current);
    StepEnabled enabled = StepNone;
    if (value != first_step_value) {
        enabled |= StepDownEnabled;
    }
    if (value != last_step_value) {
        enabled |= StepUpEnabled;
    }
    return enabled;
}

QSize SegmentSizeField::sizeHint() const {
    // Room for ten digits beside the arrows, whatever the text holds at the moment.
    ensurePolished();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    const QSize text_size(metrics.horizontalAdvance(QStringLiteral("0000000000")) + 8,
                          lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text_size, this);
}

QSize SegmentSizeField::minimumSizeHint() const {
    return sizeHint();
}
