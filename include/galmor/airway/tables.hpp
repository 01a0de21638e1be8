// Reference tables behind every airway resistance: the Atkinson friction
// factor k of each lining and the shock factor X of each singularity
// (Thorncale 2009, Table 5.1 and Appendix A5).
#pragma once

#include <string>
#include <vector>

#include "galmor/core/enums.hpp"

namespace galmor {

/// One row of the friction table. k is referred to 1.2 kg/m3.
struct FrictionFactorEntry {
    AirwayLining lining = AirwayLining::SmoothLined;
    double k = 0.0;          ///< Atkinson friction factor (kg/m3 at rho = 1.2).
    std::string biblio_ref;  ///< Exact citation of the entry.
};

/// One row of the informative shock table.
struct ShockFactorEntry {
    SingularityType type = SingularityType::Exit;
    double x = 0.0;          ///< Shock factor (dimensionless); 0 when by formula or manual.
    std::string biblio_ref;  ///< Exact citation of the entry.
    std::string note;        ///< Formula that applies, or manual-only.
};

/// One shock loss of an airway or duct.
struct AirwaySingularity {
    SingularityType type = SingularityType::Manual;
    double shock_factor_x = 0.0;  ///< User X (dimensionless), > 0 for Manual/Bend/Junction.
    double area_ratio = 0.0;      ///< A1/A2 expansion, A2/A1 contraction (0 < r < 1).
    std::string description;      ///< Free text; read by no calculation.
};

/// The friction table: 12 rows in AirwayLining order, no Manual row.
const std::vector<FrictionFactorEntry>& atkinson_friction_factors();

/// The informative shock table: 7 rows, no Manual row.
const std::vector<ShockFactorEntry>& shock_factors();

/// Tabulated k of a lining (kg/m3 at 1.2). Throws std::invalid_argument for
/// Manual (the user must give k) and for values outside the enumeration.
double friction_factor_for(AirwayLining lining);

/// Shock factor X of one singularity. Throws std::invalid_argument when the
/// data its type requires is missing or out of range.
double resolve_shock_factor(const AirwaySingularity& singularity);

}  // namespace galmor
