// The two notations in which the library writes numbers into texts.
//
// Every number in an error message, note, warning or __repr__ text goes
// through exactly one of these, chosen by the place where it is written.
#pragma once

#include <string>

namespace galmor {

/// Fixed notation with six decimals, as std::to_string(double) / printf "%f":
/// 0.15 -> "0.150000", 1e20 -> "100000000000000000000.000000".
/// Used in domain errors, __repr__ texts and where a rule names it.
std::string format_fixed(double value);

/// Default output-stream notation: general format, at most six significant
/// digits, as printf "%g" (3.0 -> "3", 1234567 -> "1.23457e+06").
/// Used in notes and warnings assembled as running text.
std::string format_general(double value);

/// The integer part of a value, truncated toward zero and written in plain
/// decimal (4800.7 -> "4800", 0.375 x 100 -> "37"). Safe for any finite
/// magnitude, where a cast to int would overflow.
std::string format_integer_part(double value);

}  // namespace galmor
