// Rounding of percentages to the two decimals the status line shows.
#pragma once

namespace tranchette {

/// `x` rounded to two decimals by the same rule as format_two_decimals (ties to even on the exact
/// value of the double), as the double nearest to that decimal.
double round_two_decimals(double x);

} // namespace tranchette
