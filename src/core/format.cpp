#include "galmor/core/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 uint128;

// "%f" of a value below 1e13 in magnitude, from its exact binary value: the
// magnitude is m 2^e with an integer m below 2^53, so the magnitude times
// 10^6 is m 15625 2^(e + 6), an integer below 2^67 shifted right by at
// least 3 places (e <= -9 below 1e13); the bits shifted out round it half to
// even, as the general conversion does.
std::string fixed_six_decimals(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;  // subnormal
    if (biased_exponent != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased_exponent - 1075;
    }
    const uint128 scaled = static_cast<uint128>(mantissa) * 15625u;
    const int shift = -(exponent + 6);
    std::uint64_t millionths = 0;  // the magnitude x 10^6, rounded
    if (shift < 128) {  // further right, scaled (< 2^67) is below half a unit
        uint128 whole = scaled >> shift;
        const uint128 rest = scaled - (whole << shift);
        const uint128 half = static_cast<uint128>(1) << (shift - 1);
        if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
        millionths = static_cast<std::uint64_t>(whole);
    }
    char buffer[32];  // "-" + 13 digits + "." + 6 digits
    char* out = buffer;
    if (std::signbit(value)) *out++ = '-';
    out = std::to_chars(out, buffer + sizeof buffer, millionths / 1000000).ptr;
    *out++ = '.';
    std::uint32_t fraction = static_cast<std::uint32_t>(millionths % 1000000);
    for (int digit = 5; digit >= 0; --digit) {
        out[digit] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return std::string(buffer, out + 6);
}
#endif

}  // namespace

// Same digits as std::to_string(double) ("%f") in the C locale.
std::string format_fixed(double value) {
#if defined(__SIZEOF_INT128__)
    // Several times cheaper than the general conversion; same text.
    if (std::fabs(value) < 1e13) return fixed_six_decimals(value);  // NaN fails the test
#endif
    return to_chars_string(value, std::chars_format::fixed, 6);
}

// What a default-constructed output stream writes: "%g", six significant digits.
std::string format_general(double value) {
    // A whole number of at most six digits ("%g" writes it as its plain
    // digits) is written as an integer, several times cheaper than the
    // general floating-point conversion. Negative zero ("-0"), NaN and every
    // other value take the general conversion.
    if (value > -1e6 && value < 1e6 && value == std::trunc(value) &&
        !(value == 0.0 && std::signbit(value))) {
        char buffer[8];  // "-999999"
        const auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<int>(value));
        (void)error;  // the buffer always suffices
        return std::string(buffer, end);
    }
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
