#include "galmor/core/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace galmor {

namespace {

// std::to_chars writes as printf would in the "C" locale, whatever locale
// the host process (a Python session, say) has set: a decimal point, never a
// decimal comma.
std::string to_chars_string(double value, std::chars_format format, int precision) {
    char buffer[400];  // room for the fixed notation of the largest double
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    (void)error;  // the buffer always suffices
    return std::string(buffer, end);
}

}  // namespace

// Same digits as std::to_string(double) ("%f") in the C locale.
std::string format_fixed(double value) {
    return to_chars_string(value, std::chars_format::fixed, 6);
}

// What a default-constructed output stream writes: "%g", six significant digits.
std::string format_general(double value) {
    return to_chars_string(value, std::chars_format::general, 6);
}

std::string format_integer_part(double value) {
    const double whole = std::trunc(value);
    if (whole > -2147483648.0 && whole < 2147483648.0) {
        return std::to_string(static_cast<int>(whole));
    }
    return to_chars_string(whole, std::chars_format::fixed, 0);
}

}  // namespace galmor
