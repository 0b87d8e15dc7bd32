#include "app/segment_size_field.h"

#include "front/segment_size.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <cstdint>
#include <optional>

namespace tranchette::app {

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
    set_text(QString::number(tranchette::front::stepped_segment_size(text().toStdString(), steps)));
}

QValidator::State SegmentSizeField::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void SegmentSizeField::fixup(QString&) const {
    // Every text is acceptable; nothing is ever corrected.
}

QAbstractSpinBox::StepEnabled SegmentSizeField::stepEnabled() const {
    const std::optional<std::int64_t> value =
        tranchette::front::to_segment_size(text().toStdString());
    if (!value) {
        return StepUpEnabled | StepDownEnabled;
    }
    StepEnabled enabled = StepNone;
    if (*value != first_step_value) {
        enabled |= StepDownEnabled;
    }
    if (*value != last_step_value) {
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

} // namespace tranchette::app
