// Immutable regulatory configuration: the regulation that applies and the
// numbers it fixes (airflow per person and its altitude steps, airflow per
// diesel HP, maximum dilution time) plus two engineering defaults.
#pragma once

#include <string>

#include "galmor/core/enums.hpp"

namespace galmor {

class RegulatoryConfig {
public:
    /// Stores the twelve values and validates them; throws
    /// std::invalid_argument on the first invalid one. The defaults are the
    /// Peruvian preset (DS 024-2016-EM / DS 023-2017-EM).
    explicit RegulatoryConfig(RegulatoryStandard standard = RegulatoryStandard::DS024_Peru,
                              double min_flow_per_person_m3min = 3.0,
                              double altitude_threshold_1_masl = 1500.0,
                              double flow_per_person_above_t1 = 4.0,
                              double altitude_threshold_2_masl = 3000.0,
                              double flow_per_person_above_t2 = 5.0,
                              double altitude_threshold_3_masl = 4000.0,
                              double flow_per_person_above_t3 = 6.0,
                              double diesel_hp_factor_m3min = 3.0,
                              double max_dilution_time_min = 30.0,
                              double default_gas_volume_per_kg_m3 = 0.04,
                              double default_leakage_factor = 0.15);

    /// Peruvian preset: DS 024-2016-EM, Art. 247 altitude steps 3/4/5/6 m3/min
    /// per person, Art. 246 3.0 m3/min per HP.
    static RegulatoryConfig peru();
    /// Chilean preset: DS 132, Art. 138 3.0 m3/min per person with no altitude
    /// step, Art. 132 2.83 m3/min per effective brake HP.
    static RegulatoryConfig chile();
    /// The preset of `standard`; throws std::invalid_argument for any other value.
    static RegulatoryConfig for_standard(RegulatoryStandard standard);

    RegulatoryStandard standard() const { return standard_; }
    double min_flow_per_person() const { return min_flow_per_person_; }      // m3/min
    double altitude_threshold_1() const { return altitude_threshold_1_; }    // masl
    double flow_above_threshold_1() const { return flow_above_threshold_1_; }  // m3/min
    double altitude_threshold_2() const { return altitude_threshold_2_; }    // masl
    double flow_above_threshold_2() const { return flow_above_threshold_2_; }  // m3/min
    double altitude_threshold_3() const { return altitude_threshold_3_; }    // masl
    double flow_above_threshold_3() const { return flow_above_threshold_3_; }  // m3/min
    double diesel_hp_factor() const { return diesel_hp_factor_; }            // m3/min per HP
    double max_dilution_time() const { return max_dilution_time_; }          // min
    double default_gas_volume_per_kg() const { return default_gas_volume_per_kg_; }  // m3/kg
    double default_leakage_factor() const { return default_leakage_factor_; }  // fraction 0-1

    /// Readable name of the standard ("DS 132 Reglamento de Seguridad Minera (Chile)").
    std::string standard_name() const;

private:
    void validate() const;

    RegulatoryStandard standard_;
    double min_flow_per_person_;
    double altitude_threshold_1_;
    double flow_above_threshold_1_;
    double altitude_threshold_2_;
    double flow_above_threshold_2_;
    double altitude_threshold_3_;
    double flow_above_threshold_3_;
    double diesel_hp_factor_;
    double max_dilution_time_;
    double default_gas_volume_per_kg_;
    double default_leakage_factor_;
};

}  // namespace galmor
