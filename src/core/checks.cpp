#include "galmor/core/checks.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "galmor/core/format.hpp"

namespace galmor {

namespace {

// NaN and both infinities have an all-ones exponent field in IEEE-754 binary64.
bool is_non_finite(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL;
}

std::string quoted(const std::string& label) {
    return std::string(kDomainErrorPrefix) + "El parametro '" + label + "' ";
}

}  // namespace

void throw_domain_error(const std::string& sentence) {
    throw std::invalid_argument(std::string(kDomainErrorPrefix) + sentence);
}

void require_finite(double value, const std::string& label) {
    if (is_non_finite(value)) {
        throw std::invalid_argument(quoted(label) +
                                    "debe ser un numero finito (recibido NaN o infinito).");
    }
}

void require_finite_result(double value, const std::string& label) {
    if (is_non_finite(value)) {
        throw std::invalid_argument(std::string(kDomainErrorPrefix) + "El resultado '" + label +
                                    "' no es un numero finito (NaN o infinito): revise los "
                                    "datos de entrada (valores no finitos o fuera de escala).");
    }
}

void require_in_range(double value, double min, double max, const std::string& label) {
    require_finite(value, label);
    require_finite(min, label);
    require_finite(max, label);
    if (value < min || value > max) {
        throw std::invalid_argument(quoted(label) + "debe estar en el rango [" +
                                    format_fixed(min) + ", " + format_fixed(max) +
                                    "]. Valor recibido: " + format_fixed(value));
    }
}

void require_non_negative(double value, const std::string& label) {
    require_finite(value, label);
    if (value < 0.0) {
        throw std::invalid_argument(quoted(label) +
                                    "no puede ser negativo. Valor recibido: " +
                                    format_fixed(value));
    }
}

void require_positive(double value, const std::string& label) {
    require_finite(value, label);
    if (value <= 0.0) {
        throw std::invalid_argument(
            quoted(label) + "debe ser estrictamente positivo (> 0). Valor recibido: " +
            format_fixed(value) +
            ". Verifique los datos de entrada del calculo de ventilacion.");
    }
}

void require_positive_int(int value, const std::string& label) {
    if (value <= 0) {
        throw std::invalid_argument(quoted(label) +
                                    "debe ser un entero positivo (> 0). Valor recibido: " +
                                    std::to_string(value));
    }
}

}  // namespace galmor
