#include "galmor/core/format.hpp"

#include <cmath>
#include <cstdio>

namespace galmor {

std::string format_fixed(double value) { return std::to_string(value); }

std::string format_general(double value) {
    // A default-constructed output stream writes a double through the C
    // conversion "%g" with precision 6; writing it directly gives the same
    // bytes without building a stream per number.
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%g", value);
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string format_integer_part(double value) {
    const double whole = std::trunc(value);
    if (whole > -2147483648.0 && whole < 2147483648.0) {
        return std::to_string(static_cast<int>(whole));
    }
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace galmor
