#include "galmor/core/constants.hpp"

#include <cmath>

namespace galmor {

double safety_ceil(double value) { return std::ceil(value); }

double safety_ceil_decimals(double value, int decimals) {
    const double factor = std::pow(10.0, decimals);
    return std::ceil(factor * value) / factor;
}

double get_o2_consumption(ActivityLevel level) {
    switch (level) {
        case ActivityLevel::Rest: return constants::O2_REST_LPM;
        case ActivityLevel::Light: return constants::O2_LIGHT_LPM;
        case ActivityLevel::Moderate: return constants::O2_MODERATE_LPM;
        case ActivityLevel::Heavy: return constants::O2_HEAVY_LPM;
        case ActivityLevel::VeryHeavy: return constants::O2_VERY_HEAVY_LPM;
    }
    return constants::O2_MODERATE_LPM;
}

double get_min_velocity(ZoneType zone_type) {
    switch (zone_type) {
        case ZoneType::Stope: return constants::MIN_VELOCITY_STOPE_MPS;
        case ZoneType::Ramp: return constants::MIN_VELOCITY_RAMP_MPS;
        default: return constants::MIN_VELOCITY_DEVELOPMENT_MPS;
    }
}

}  // namespace galmor
