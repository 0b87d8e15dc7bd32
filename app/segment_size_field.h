// The editable spin field that holds the segment size.
#pragma once

#include "front/segment_size.h"

#include <QAbstractSpinBox>

namespace tranchette::app {

/// A spin field whose text is whatever the user types: nothing is refused or corrected, so the
/// window can judge the text itself (tranchette::front::is_integer) when "Split JSON" is pressed.
/// The arrows (and the Up/Down keys, the wheel) step through the whole numbers from
/// first_step_value to last_step_value; from a text outside that list (a number beyond either end,
/// or no number) the first step lands on its nearest end (tranchette::front::stepped_segment_size).
class SegmentSizeField : public QAbstractSpinBox {
    Q_OBJECT
public:
    static constexpr long long first_step_value = tranchette::front::first_step_value;
    static constexpr long long last_step_value = tranchette::front::last_step_value;

    explicit SegmentSizeField(QWidget* parent = nullptr);

    /// Replaces the field's text as it stands, without any check.
    void set_text(const QString& text);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;
};

} // namespace tranchette::app
