// Regulators: the resistance of an opening in an airway, and the opening
// that gives a resistance.
//
// A regulator (or a door left ajar) is a thin-plate orifice across the
// airway: the air contracts through the opening to 0.65 of its area and
// expands again into the airway, losing the velocity pressure of the jet
// relative to the airway (Borda-Carnot):
//     p = (rho / 2) (1 / (0.65 A_o) - 1 / A)^2 Q^2,  so
//     R = (rho / 2) (1 / (0.65 A_o) - 1 / A)^2         (Ns2/m8),
// with A_o the opening and A the airway's section (m2). Without the airway's
// section the second term is left out: the mine's equivalent orifice,
// A_o = 1.19 / sqrt(R) at 1.2 kg/m3 (Thorncale 2009, cap. 5, shock losses;
// Thakur 2019, sec. 2.7, equivalent orifice).
#pragma once

namespace galmor {

/// Contraction of the air through a sharp-edged regulator opening.
inline constexpr double kRegulatorContraction = 0.65;

/// Citation of the orifice relation.
inline constexpr const char* kRegulatorRef =
    "Regulador como orificio de pared delgada: R = (rho/2) (1/(0.65 Ao) - 1/A)^2 "
    "(Thorncale 2009, cap. 5, perdidas de choque; "
    "orificio equivalente A = 1.2/sqrt(R), Thakur 2019, sec. 2.7)";

/// Resistance (Ns2/m8) of an opening of `opening_m2` (> 0) in an airway of
/// section `airway_area_m2` (0 when unknown) at `air_density_kg_m3`.
double regulator_resistance_ns2m8(double opening_m2, double airway_area_m2,
                                  double air_density_kg_m3);

/// Opening (m2) that gives `r_ns2m8` (>= 0) in an airway of section
/// `airway_area_m2` (0 when unknown) at `air_density_kg_m3`. A resistance of
/// 0 gives A / 0.65 (wider than the airway: no regulator), or infinity
/// without the section.
double regulator_opening_m2(double r_ns2m8, double airway_area_m2, double air_density_kg_m3);

}  // namespace galmor
