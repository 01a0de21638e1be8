#include "galmor/airway/tables.hpp"

#include <stdexcept>

#include "galmor/core/checks.hpp"

namespace galmor {

namespace {

// Common citation of every friction row.
constexpr const char* kTable51 = "Thorncale (2009), Cap. 5, Tabla 5.1, p. 5-6: ";

std::vector<FrictionFactorEntry> build_friction_table() {
    const std::string src = kTable51;
    // k in kg/m3 at rho = 1.2 kg/m3; duct rows are values for new ducting
    // (no wear allowance in the value, the citation only mentions it).
    return {
        {AirwayLining::SmoothLined, 0.004, src + "'Smooth concrete lined' (rectangular)"},
        {AirwayLining::Shotcrete, 0.0055, src + "'Shotcrete' (rectangular)"},
        {AirwayLining::UnlinedMinorIrreg, 0.009, src + "'Unlined with minor irregularities only'"},
        {AirwayLining::UnlinedTypical, 0.012,
         src + "'Unlined, typical conditions no major irregularities'"},
        {AirwayLining::UnlinedRough, 0.016, src + "'Unlined, rough or irregular conditions'"},
        {AirwayLining::ArchedDriftBolted, 0.01,
         src + "Metal mines 'Arch-shaped level drifts, rock bolts and mesh'"},
        {AirwayLining::ArchedRampBolted, 0.014,
         src + "Metal mines 'Arch-shaped ramps, rock bolts and mesh'"},
        // Upper, conservative end of the published range 0.05 to 0.14.
        {AirwayLining::TimberedCribbed, 0.14,
         src + "Coal mines 'Cribbed entries 0.05 to 0.14' - se adopta el extremo conservador "
               "del rango"},
        {AirwayLining::DuctFabricCollapsible, 0.0037,
         src + "'Collapsible fabric ducting (forcing systems only)' - ducto nuevo; anadir ~20% "
               "por desgaste (nota 3 de la tabla)"},
        {AirwayLining::DuctFlexibleSpiral, 0.011,
         src + "'Flexible ducting with fully stretched spiral spring reinforcement' - ducto "
               "nuevo; anadir ~20% por desgaste (nota 3)"},
        {AirwayLining::DuctFiberglass, 0.0024, src + "'Fibreglass' - ducto nuevo (nota 3)"},
        {AirwayLining::DuctSteelSpiral, 0.0021,
         src + "'Spiral wound galvanized steel' - ducto nuevo (nota 3)"},
    };
}

std::vector<ShockFactorEntry> build_shock_table() {
    return {
        {SingularityType::Exit, 1.0, "Thorncale (2009), Ap. A5.2(a), p. 5-28",
         "Limite exacto de expansion brusca con A2 -> infinito: X = (1 - A1/A2)^2 -> 1"},
        {SingularityType::Entrance, 0.5, "Thorncale (2009), Ap. A5.2(b), p. 5-28",
         "Limite exacto de contraccion brusca con A1 -> infinito: X = 0.5(1 - A2/A1)^2 -> 0.5"},
        {SingularityType::Expansion, 0.0, "Thorncale (2009), Ap. A5.2(a), p. 5-28",
         "Por formula: X = (1 - area_ratio)^2 con area_ratio = A1/A2 en (0,1)"},
        {SingularityType::Contraction, 0.0, "Thorncale (2009), Ap. A5.2(b), p. 5-28",
         "Por formula: X = 0.5*(1 - area_ratio)^2 con area_ratio = A2/A1 en (0,1)"},
        {SingularityType::Bend90, 0.0, "Thorncale (2009), Figs. A5.1-A5.2, p. 5-27",
         "Manual-only v1: la fuente publica graficos, no constantes"},
        {SingularityType::Bend45, 0.0, "Thorncale (2009), Fig. A5.3, p. 5-28",
         "Manual-only v1: correccion por angulo X_theta = X90 * k (grafico)"},
        {SingularityType::Junction, 0.0, "Thorncale (2009), Ap. A5.3, p. 5-28",
         "Manual-only: la formula exige velocidades de ramales de la red"},
    };
}

// Required area ratio of the sudden expansion and contraction formulas.
[[noreturn]] void throw_area_ratio_error() {
    throw_domain_error(
        "area_ratio (0 < r < 1) es obligatorio para Expansion/Contraction (Thorncale A5.2).");
}

}  // namespace

const std::vector<FrictionFactorEntry>& atkinson_friction_factors() {
    static const std::vector<FrictionFactorEntry> table = build_friction_table();
    return table;
}

const std::vector<ShockFactorEntry>& shock_factors() {
    static const std::vector<ShockFactorEntry> table = build_shock_table();
    return table;
}

double friction_factor_for(AirwayLining lining) {
    if (lining == AirwayLining::Manual) {
        throw_domain_error(
            "AirwayLining::Manual requiere atkinson_k > 0 provisto por el usuario (no hay valor "
            "de tabla).");
    }
    for (const FrictionFactorEntry& entry : atkinson_friction_factors()) {
        if (entry.lining == lining) return entry.k;
    }
    throw std::invalid_argument("[Galmor] friction_factor_for: lining sin entrada de tabla");
}

double resolve_shock_factor(const AirwaySingularity& singularity) {
    switch (singularity.type) {
        // Exact limits (Thorncale A5.2): the other fields are ignored.
        case SingularityType::Entrance:
            return 0.5;
        case SingularityType::Exit:
            return 1.0;
        // Sudden expansion, r = A1/A2 (Thorncale A5.2(a)).
        case SingularityType::Expansion: {
            const double r = singularity.area_ratio;
            if (!(r > 0.0 && r < 1.0)) throw_area_ratio_error();
            return (1.0 - r) * (1.0 - r);
        }
        // Sudden contraction, r = A2/A1 (Thorncale A5.2(b)).
        case SingularityType::Contraction: {
            const double r = singularity.area_ratio;
            if (!(r > 0.0 && r < 1.0)) throw_area_ratio_error();
            return 0.5 * ((1.0 - r) * (1.0 - r));
        }
        // The source publishes only charts: X comes from the user.
        case SingularityType::Bend90:
        case SingularityType::Bend45:
        case SingularityType::Junction:
        case SingularityType::Manual:
            require_positive(singularity.shock_factor_x,
                             "shock_factor_x - Factor de choque manual (Bend/Junction/Manual)");
            return singularity.shock_factor_x;
    }
    throw std::invalid_argument("[Galmor] resolve_shock_factor: tipo desconocido");
}

}  // namespace galmor
