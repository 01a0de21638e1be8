// Occupational exposure limits (LMP) of underground gases, one table per
// regulatory standard, each entry citing its exact legal source.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "galmor/core/enums.hpp"

namespace galmor {

/// Exposure limit of one gas under one standard. Values are in `unit`
/// (ppm or % by volume); an empty optional means the standard sets no such
/// value. For oxygen, `ceiling` is the maximum and `floor_min` the minimum.
struct GasLimit {
    GasType gas = GasType::CO;
    ConcentrationUnit unit = ConcentrationUnit::PPM;
    std::optional<double> twa_8h;     // 8 h time-weighted average (TWA / LPP)
    std::optional<double> stel;       // short-term limit (STEL / LPT)
    std::optional<double> ceiling;    // absolute ceiling (C), or O2 maximum
    std::optional<double> floor_min;  // minimum (O2 only)
    std::string regulation_ref;       // exact legal source
};

/// The whole table of `standard`, entries in regulation order; built once.
/// Throws std::invalid_argument for a standard without a table.
const std::vector<GasLimit>& gas_limits(RegulatoryStandard standard);

/// The first entry of the table of `standard` for `gas`. Throws
/// std::invalid_argument when the standard has no table or does not
/// regulate the gas (never a silent default).
const GasLimit& lmp_for(RegulatoryStandard standard, GasType gas);

}  // namespace galmor
