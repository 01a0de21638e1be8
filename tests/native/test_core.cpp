// Checks, number notations, rounding and lookups outside the enumerations:
// what Python cannot reach.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "galmor/core/checks.hpp"
#include "galmor/core/constants.hpp"
#include "galmor/core/format.hpp"

namespace galmor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs `call`, expects std::invalid_argument and returns its message.
template <typename F>
std::string error_of(F&& call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    ADD_FAILURE() << "expected std::invalid_argument";
    return {};
}

const std::string kFinite =
    "Error de dominio [Galmor]: El parametro 'x' debe ser un numero finito (recibido NaN o "
    "infinito).";

TEST(Checks, MessagesQuoteLabelRuleAndValue) {
    EXPECT_EQ(error_of([] { require_non_negative(-0.5, "x"); }),
              "Error de dominio [Galmor]: El parametro 'x' no puede ser negativo. Valor "
              "recibido: -0.500000");
    EXPECT_EQ(error_of([] { require_positive(0.0, "x"); }),
              "Error de dominio [Galmor]: El parametro 'x' debe ser estrictamente positivo (> "
              "0). Valor recibido: 0.000000. Verifique los datos de entrada del calculo de "
              "ventilacion.");
    EXPECT_EQ(error_of([] { require_in_range(1.5, 0.0, 1.0, "x"); }),
              "Error de dominio [Galmor]: El parametro 'x' debe estar en el rango [0.000000, "
              "1.000000]. Valor recibido: 1.500000");
    EXPECT_EQ(error_of([] { require_positive_int(0, "n"); }),
              "Error de dominio [Galmor]: El parametro 'n' debe ser un entero positivo (> 0). "
              "Valor recibido: 0");
    EXPECT_EQ(error_of([] { require_positive_int(-3, "n"); }),
              "Error de dominio [Galmor]: El parametro 'n' debe ser un entero positivo (> 0). "
              "Valor recibido: -3");
    // Large values keep fixed notation in a domain error.
    EXPECT_EQ(error_of([] { require_in_range(1e20, 0.0, 1.0, "x"); }),
              "Error de dominio [Galmor]: El parametro 'x' debe estar en el rango [0.000000, "
              "1.000000]. Valor recibido: 100000000000000000000.000000");
}

TEST(Checks, NonFiniteValuesGetTheFinitenessMessage) {
    EXPECT_EQ(error_of([] { require_finite(kNaN, "x"); }), kFinite);
    EXPECT_EQ(error_of([] { require_finite(-kInf, "x"); }), kFinite);
    EXPECT_EQ(error_of([] { require_non_negative(kNaN, "x"); }), kFinite);
    EXPECT_EQ(error_of([] { require_positive(kInf, "x"); }), kFinite);
    // A NaN bound is reported with the parameter's own label.
    EXPECT_EQ(error_of([] { require_in_range(0.5, 0.0, kNaN, "x"); }), kFinite);
    EXPECT_EQ(error_of([] { require_in_range(0.5, -kInf, 1.0, "x"); }), kFinite);
}

TEST(Checks, BoundariesPass) {
    EXPECT_NO_THROW(require_non_negative(0.0, "x"));
    EXPECT_NO_THROW(require_non_negative(-0.0, "x"));
    EXPECT_THROW(require_positive(-0.0, "x"), std::invalid_argument);
    EXPECT_NO_THROW(require_in_range(0.0, 0.0, 1.0, "x"));
    EXPECT_NO_THROW(require_in_range(1.0, 0.0, 1.0, "x"));
    EXPECT_NO_THROW(require_positive_int(1, "n"));
    EXPECT_NO_THROW(require_finite(std::numeric_limits<double>::max(), "x"));
}

TEST(Format, TwoNotations) {
    EXPECT_EQ(format_fixed(0.15), "0.150000");
    EXPECT_EQ(format_fixed(4200.0), "4200.000000");
    EXPECT_EQ(format_fixed(-2.0), "-2.000000");
    EXPECT_EQ(format_general(3.0), "3");
    EXPECT_EQ(format_general(1234.5), "1234.5");
    EXPECT_EQ(format_general(0.125), "0.125");
    EXPECT_EQ(format_general(3.14159265), "3.14159");
    EXPECT_EQ(format_general(1234567.0), "1.23457e+06");
    EXPECT_EQ(format_general(0.00001), "1e-05");
    EXPECT_EQ(format_general(1e20), "1e+20");
    EXPECT_EQ(format_general(85.71428571428571), "85.7143");
}

TEST(Lookups, ValuesOutsideTheEnumerationsFallToTheCommonValue) {
    EXPECT_DOUBLE_EQ(get_o2_consumption(static_cast<ActivityLevel>(99)), 1.0);
    EXPECT_DOUBLE_EQ(get_min_velocity(static_cast<ZoneType>(-1)), 0.25);
    EXPECT_DOUBLE_EQ(get_min_velocity(ZoneType::GeneralMine), 0.25);
}

}  // namespace
}  // namespace galmor
