// Published reference values and the safety rounding rule.
//
// Airflow requirements are always rounded upwards, never downwards: a
// rounded-down requirement would under-ventilate a working.
#pragma once

#include "galmor/core/enums.hpp"

namespace galmor {
namespace constants {

// Unit conversions.
inline constexpr double M3MIN_TO_CFM = 35.3147;          // m3/min -> ft3/min
inline constexpr double M3MIN_TO_M3S = 1.0 / 60.0;       // m3/min -> m3/s
inline constexpr double CFM_TO_M3MIN = 1.0 / 35.3147;    // ft3/min -> m3/min
inline constexpr double HP_TO_KW = 0.7457;               // HP -> kW
inline constexpr double KW_TO_HP = 1.341;                // kW -> HP (1.341 exactly)

// Sea-level standard air.
inline constexpr double SEA_LEVEL_PRESSURE_KPA = 101.325;  // kPa
inline constexpr double SEA_LEVEL_DENSITY_KG_M3 = 1.225;   // kg/m3
inline constexpr double O2_FRACTION_AIR = 0.2095;          // volume fraction

// Exposure limits.
inline constexpr double TLV_CO_PPM = 25.0;
inline constexpr double TLV_NO2_PPM = 5.0;
inline constexpr double TLV_NO_PPM = 25.0;
inline constexpr double TLV_SO2_PPM = 5.0;
inline constexpr double TLV_H2S_PPM = 10.0;
inline constexpr double TLV_DUST_RESPIRABLE_MG_M3 = 3.0;   // mg/m3
inline constexpr double MIN_O2_PERCENT = 19.5;             // % by volume
inline constexpr double MAX_EFFECTIVE_TEMP_C = 30.0;       // C

// Minimum air velocities by zone type (m/s).
inline constexpr double MIN_VELOCITY_DEVELOPMENT_MPS = 0.25;
inline constexpr double MIN_VELOCITY_RAMP_MPS = 0.3;
inline constexpr double MIN_VELOCITY_STOPE_MPS = 0.2;

// Oxygen consumption per person by activity (L/min, ISO 8996).
inline constexpr double O2_REST_LPM = 0.3;
inline constexpr double O2_LIGHT_LPM = 0.5;
inline constexpr double O2_MODERATE_LPM = 1.0;
inline constexpr double O2_HEAVY_LPM = 1.5;
inline constexpr double O2_VERY_HEAVY_LPM = 2.0;

// Gas yields of explosives (L per kg).
inline constexpr double ANFO_CO_L_PER_KG = 40.0;
inline constexpr double ANFO_NOX_L_PER_KG = 10.0;
inline constexpr double EMULSION_CO_L_PER_KG = 30.0;
inline constexpr double EMULSION_NOX_L_PER_KG = 8.0;
inline constexpr double DYNAMITE_CO_L_PER_KG = 50.0;
inline constexpr double DYNAMITE_NOX_L_PER_KG = 15.0;

// Diesel emission factors by engine tier (g/kWh).
inline constexpr double DIESEL_TIER0_CO_G_KWH = 3.5;
inline constexpr double DIESEL_TIER0_NOX_G_KWH = 14.0;
inline constexpr double DIESEL_TIER3_CO_G_KWH = 2.5;
inline constexpr double DIESEL_TIER3_NOX_G_KWH = 6.0;
inline constexpr double DIESEL_TIER4F_CO_G_KWH = 0.5;
inline constexpr double DIESEL_TIER4F_NOX_G_KWH = 0.4;

}  // namespace constants

/// Safety ceiling: the smallest integral value not less than `value`.
/// NaN and infinities pass through; -0.5 gives -0.0.
double safety_ceil(double value);

/// Rounds up to `decimals` decimals: ceil(10^decimals x value) / 10^decimals,
/// with no tolerance (0.07 at two decimals gives 0.08).
double safety_ceil_decimals(double value, int decimals);

/// Oxygen consumption per person for an activity level [L/min].
double get_o2_consumption(ActivityLevel level);

/// Minimum air velocity required in a zone type [m/s].
double get_min_velocity(ZoneType zone_type);

}  // namespace galmor
