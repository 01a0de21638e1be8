// Internal to the library: the air a branch of the simulated network carries,
// read by the simulator and by the auxiliary systems it lays out (whose leak
// paths are sized with the duct's air).
#pragma once

#include <cmath>
#include <optional>

#include "galmor/core/atmosphere.hpp"

namespace galmor::detail {

/// Dry-bulb temperature (C) of a branch: its own, else the mean of its end
/// nodes' (the one known when only one is; NaN marks an unknown node), else
/// the site's. `own` is set when the branch or a node gives it.
inline double branch_temperature_c(const std::optional<double>& branch_c, double from_c,
                                   double to_c, double site_c, bool& own) {
    own = true;
    if (branch_c) return *branch_c;
    if (!std::isnan(from_c) || !std::isnan(to_c)) {
        return std::isnan(from_c) ? to_c : std::isnan(to_c) ? from_c : 0.5 * (from_c + to_c);
    }
    own = false;
    return site_c;
}

/// The atmosphere of a branch: the site's air at `temperature_c`, under the
/// barometric pressure of the branch's mean elevation when the network has
/// elevations (`level` false).
inline AtmosphericParams branch_atmosphere(const AtmosphericParams& site, bool level,
                                           double z_from, double z_to, double temperature_c) {
    AtmosphericParams air = site;
    if (!level) air.barometric_pressure_kpa = pressure_at_elevation_kpa(site, 0.5 * (z_from + z_to));
    air.dry_bulb_temp_c = temperature_c;
    return air;
}

}  // namespace galmor::detail
