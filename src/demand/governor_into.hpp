// Internal to the library: the governor writing its result into a record
// that the caller holds (the coverage calculator builds each zone's demand
// where it stays in the survey result, instead of moving it there).
#pragma once

#include "galmor/demand/governor.hpp"
#include "galmor/regulatory/config.hpp"

namespace galmor::detail {

/// VentilationGovernor(config).calculate_total_demand(input) into `r`, a
/// default-constructed record. On an error `r` is left partly filled.
void total_demand_into(const RegulatoryConfig& config, const VentilationInput& input,
                       VentilationDemandResult& r);

}  // namespace galmor::detail
