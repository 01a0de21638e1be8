#include "galmor/demand/atmosphere.hpp"

#include <algorithm>
#include <cmath>

#include "galmor/core/checks.hpp"
#include "shared_densities.hpp"

namespace galmor {

namespace {

// International Standard Atmosphere, troposphere.
constexpr double kSeaLevelPressureKpa = 101.325;
constexpr double kSeaLevelTemperatureK = 288.15;
constexpr double kLapseRateKPerM = 0.0065;
constexpr double kPressureExponent = 5.25757669368074;  // g M / (R L)
constexpr double kPressureLawCeilingM = 11000.0;
// Dry air.
constexpr double kGasConstantDryAir = 287.05;  // J/(kg K)
constexpr double kCelsiusToKelvin = 273.15;
constexpr double kReferenceDensity = 1.225;  // kg/m3
constexpr double kOxygenFraction = 0.2095;

// Strictly above zero: 0, negative values and NaN select the ISA pressure.
bool has_supplied_pressure(const AtmosphericParams& atm) {
    return atm.barometric_pressure_kpa > 0.0;
}

}  // namespace

double calculate_pressure_kpa(double altitude_masl) {
    require_non_negative(altitude_masl, "altitude_masl");
    const double h = std::min(altitude_masl, kPressureLawCeilingM);
    return kSeaLevelPressureKpa *
           std::pow(1.0 - h * kLapseRateKPerM / kSeaLevelTemperatureK, kPressureExponent);
}

double dry_air_density_kg_m3(double pressure_kpa, double temperature_c) {
    require_positive(pressure_kpa, "barometric_pressure_kpa");
    // The temperature is taken as given; a pressure beyond 1.8e305 kPa would
    // overflow to an infinite density.
    const double pressure_pa = pressure_kpa * 1000.0;
    require_finite_result(pressure_pa, "barometric_pressure_kpa x 1000 [Pa] - Presion del sitio");
    return pressure_pa / ((temperature_c + kCelsiusToKelvin) * kGasConstantDryAir);
}

double calculate_density_kg_m3(double altitude_masl, double temperature_c) {
    return dry_air_density_kg_m3(calculate_pressure_kpa(altitude_masl), temperature_c);
}

double calculate_density_ratio(double altitude_masl, double temperature_c) {
    return calculate_density_kg_m3(altitude_masl, temperature_c) / kReferenceDensity;
}

double calculate_volume_correction_factor(double altitude_masl, double temperature_c) {
    return detail::volume_correction_at_pressure(calculate_pressure_kpa(altitude_masl),
                                                 temperature_c);
}

double detail::volume_correction_at_pressure(double pressure_kpa, double temperature_c) {
    const double ratio = dry_air_density_kg_m3(pressure_kpa, temperature_c) / kReferenceDensity;
    return ratio > 0.0 ? 1.0 / ratio : 1.0;
}

double detail::volume_correction_15c(const AtmosphericParams& atm,
                                     const AtmosphericCorrections& corrections) {
    const double isa_pressure_kpa = has_supplied_pressure(atm)
                                        ? calculate_pressure_kpa(atm.altitude_masl)
                                        : corrections.pressure_kpa;
    return volume_correction_at_pressure(isa_pressure_kpa, 15.0);
}

double calculate_o2_partial_pressure_kpa(double altitude_masl) {
    return calculate_pressure_kpa(altitude_masl) * kOxygenFraction;
}

double calculate_diesel_derate_factor(double altitude_masl, bool is_turbocharged) {
    if (altitude_masl <= 1000.0) return 1.0;
    const double loss_per_300m = is_turbocharged ? 0.015 : 0.03;
    const double loss = (altitude_masl - 1000.0) / 300.0 * loss_per_300m;
    // Loss first, so that a NaN altitude gives NaN rather than the floor.
    return 1.0 - std::min(loss, 0.5);
}

double site_pressure_kpa(const AtmosphericParams& atm) {
    // An infinite supplied pressure is refused by the density law.
    if (has_supplied_pressure(atm)) return atm.barometric_pressure_kpa;
    return calculate_pressure_kpa(atm.altitude_masl);
}

double site_density_kg_m3(const AtmosphericParams& atm) {
    return dry_air_density_kg_m3(site_pressure_kpa(atm), atm.dry_bulb_temp_c);
}

AtmosphericCorrections calculate_atmospheric_corrections(const AtmosphericParams& params) {
    require_non_negative(params.altitude_masl, "altitude_masl");
    AtmosphericCorrections result;
    result.altitude_masl = params.altitude_masl;
    result.pressure_kpa = site_pressure_kpa(params);
    result.air_density_kg_m3 = dry_air_density_kg_m3(result.pressure_kpa, params.dry_bulb_temp_c);
    result.density_ratio = result.air_density_kg_m3 / kReferenceDensity;
    result.volume_correction_factor = 1.0 / result.density_ratio;
    // A density that underflows to zero (a pressure of 1e-320 kPa) would ask
    // for an infinite volume of air.
    require_finite_result(result.volume_correction_factor,
                          "volume_correction_factor - Factor de correccion volumetrico");
    result.oxygen_partial_pressure_kpa = result.pressure_kpa * kOxygenFraction;
    if (params.altitude_masl > 4000.0) {
        result.notes =
            "ALTITUD EXTREMA: Considerar efectos fisiologicos adicionales y posible necesidad "
            "de oxigeno suplementario.";
    } else if (params.altitude_masl > 3000.0) {
        result.notes = "Altitud elevada: Correcciones significativas aplicadas.";
    } else {
        result.notes = "Altitud moderada.";
    }
    return result;
}

}  // namespace galmor
