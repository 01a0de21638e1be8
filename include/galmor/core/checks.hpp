// Parameter checks. Each passes silently or throws std::invalid_argument
// with a domain error that names the parameter (label), the rule and the
// value received. The first failing check of a calculation ends it.
#pragma once

#include <string>

namespace galmor {

/// Refuses NaN and infinities.
void require_finite(double value, const std::string& label);

/// Requires finite value, min and max with min <= value <= max (inclusive).
void require_in_range(double value, double min, double max, const std::string& label);

/// Requires a finite value not below zero (negative zero passes).
void require_non_negative(double value, const std::string& label);

/// Requires a finite value strictly above zero.
void require_positive(double value, const std::string& label);

/// Requires an integer strictly above zero.
void require_positive_int(int value, const std::string& label);

/// Refuses a computed quantity (a flow, a resistance, a pressure, a velocity)
/// that came out NaN or infinite: inputs that pass their own checks can still
/// overflow together (1e308 kg of explosive) or carry a value that no rule
/// screens. The message names the quantity and asks to review the input.
void require_finite_result(double value, const std::string& label);

/// Prefix of every domain error message.
inline constexpr const char* kDomainErrorPrefix = "Error de dominio [Galmor]: ";

/// Throws std::invalid_argument with kDomainErrorPrefix followed by `sentence`.
[[noreturn]] void throw_domain_error(const std::string& sentence);

}  // namespace galmor
