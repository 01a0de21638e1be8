#include "galmor/regulatory/config.hpp"

#include <stdexcept>

#include "galmor/core/checks.hpp"

namespace galmor {

RegulatoryConfig::RegulatoryConfig(RegulatoryStandard standard, double min_flow_per_person_m3min,
                                   double altitude_threshold_1_masl,
                                   double flow_per_person_above_t1,
                                   double altitude_threshold_2_masl,
                                   double flow_per_person_above_t2,
                                   double altitude_threshold_3_masl,
                                   double flow_per_person_above_t3,
                                   double diesel_hp_factor_m3min, double max_dilution_time_min,
                                   double default_gas_volume_per_kg_m3,
                                   double default_leakage_factor)
    : standard_(standard),
      min_flow_per_person_(min_flow_per_person_m3min),
      altitude_threshold_1_(altitude_threshold_1_masl),
      flow_above_threshold_1_(flow_per_person_above_t1),
      altitude_threshold_2_(altitude_threshold_2_masl),
      flow_above_threshold_2_(flow_per_person_above_t2),
      altitude_threshold_3_(altitude_threshold_3_masl),
      flow_above_threshold_3_(flow_per_person_above_t3),
      diesel_hp_factor_(diesel_hp_factor_m3min),
      max_dilution_time_(max_dilution_time_min),
      default_gas_volume_per_kg_(default_gas_volume_per_kg_m3),
      default_leakage_factor_(default_leakage_factor) {
    validate();
}

void RegulatoryConfig::validate() const {
    require_positive(min_flow_per_person_, "min_flow_per_person [m3/min]");
    require_non_negative(altitude_threshold_1_, "altitude_threshold_1 [msnm]");
    require_non_negative(altitude_threshold_2_, "altitude_threshold_2 [msnm]");
    require_non_negative(altitude_threshold_3_, "altitude_threshold_3 [msnm]");
    require_positive(flow_above_threshold_1_, "flow_above_threshold_1 [m3/min]");
    require_positive(flow_above_threshold_2_, "flow_above_threshold_2 [m3/min]");
    require_positive(flow_above_threshold_3_, "flow_above_threshold_3 [m3/min]");
    if (!(altitude_threshold_1_ < altitude_threshold_2_) ||
        !(altitude_threshold_2_ < altitude_threshold_3_)) {
        throw_domain_error(
            "los umbrales de altitud deben ser estrictamente crecientes "
            "(altitude_threshold_1 < 2 < 3).");
    }
    require_positive(diesel_hp_factor_, "diesel_hp_factor [m3/min/HP]");
    require_positive(max_dilution_time_, "max_dilution_time [min]");
    require_positive(default_gas_volume_per_kg_, "default_gas_volume_per_kg [m3/kg]");
    require_in_range(default_leakage_factor_, 0.0, 1.0, "default_leakage_factor");
}

RegulatoryConfig RegulatoryConfig::peru() {
    return RegulatoryConfig(RegulatoryStandard::DS024_Peru, 3.0, 1500.0, 4.0, 3000.0, 5.0,
                            4000.0, 6.0, 3.0, 30.0, 0.04, 0.15);
}

RegulatoryConfig RegulatoryConfig::chile() {
    // DS 132, Art. 138: no altitude step; Art. 132: 2.83 m3/min per effective brake HP.
    return RegulatoryConfig(RegulatoryStandard::DS132_Chile, 3.0, 1500.0, 3.0, 3000.0, 3.0,
                            4000.0, 3.0, 2.83, 30.0, 0.04, 0.15);
}

RegulatoryConfig RegulatoryConfig::for_standard(RegulatoryStandard standard) {
    switch (standard) {
        case RegulatoryStandard::DS024_Peru: return peru();
        case RegulatoryStandard::DS132_Chile: return chile();
    }
    throw std::invalid_argument("[Galmor] for_standard: unsupported regulatory standard");
}

std::string RegulatoryConfig::standard_name() const {
    switch (standard_) {
        case RegulatoryStandard::DS024_Peru: return "DS 024-2016-EM / DS 023-2017-EM (Peru)";
        case RegulatoryStandard::DS132_Chile:
            return "DS 132 Reglamento de Seguridad Minera (Chile)";
    }
    return "Unknown Standard";
}

}  // namespace galmor
