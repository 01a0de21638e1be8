"""Duct for a 600 m development heading: technical and economic choice.

A forcing fan at the portal of a 600 m heading must deliver 450 m3/min at
the face of a mine at 4200 msnm. The duct is flexible, spiral-reinforced,
with an entrance at the fan, two 90 degree bends and the exit at the face.
The script evaluates the commercial diameters, prints every option and the
diameter chosen technically (smallest that works) and economically (lowest
yearly energy cost plus duct cost).

Run:  python examples/duct_sizing.py
"""

import _galmor_core as g


def singularity(kind, x=0.0, description=""):
    s = g.AirwaySingularity()
    s.type = kind
    s.shock_factor_x = x
    s.description = description
    return s


def heading_duct():
    params = g.DuctSizingParams()
    params.q_m3min = 450.0
    params.length_m = 600.0
    params.duct_lining = g.AirwayLining.DuctFlexibleSpiral
    params.singularities = [
        singularity(g.SingularityType.Entrance, description="boca del ventilador"),
        singularity(g.SingularityType.Bend90, 0.3, "codo en la estocada"),
        singularity(g.SingularityType.Bend90, 0.3, "codo al ingreso del frente"),
        singularity(g.SingularityType.Exit, description="descarga en el frente"),
    ]
    params.max_velocity_mps = 0.0  # engineering default, 20 m/s
    params.available_pressure_pa = 3000.0  # fan pressure left for the duct
    return params


def site():
    atm = g.AtmosphericParams()
    atm.altitude_masl = 4200.0
    atm.dry_bulb_temp_c = 18.0
    return atm


def economics():
    econ = g.EconomicParams()
    econ.energy_cost_per_kwh = 0.12
    econ.duct_cost_per_m_per_m_diam = 40.0
    econ.operating_hours = 7000.0
    econ.fan_efficiency = 0.65
    return econ


def print_options(result):
    header = (f"{'D [m]':>6} {'v [m/s]':>8} {'R [Ns2/m8]':>11} {'dP [Pa]':>9}"
              f" {'Energia':>9} {'Capital':>9} {'Total':>9}  Estado")
    print(header)
    print("-" * len(header))
    for o in result.options:
        status = "viable" if not o.rejection_reason else o.rejection_reason
        print(f"{o.diameter_m:6.2f} {o.velocity_mps:8.1f} {o.r_total:11.3f}"
              f" {o.pressure_drop_pa:9.0f} {o.energy_cost:9.0f} {o.capital_cost:9.0f}"
              f" {o.total_cost:9.0f}  {status}")


def main():
    params, atm = heading_duct(), site()
    technical = g.DuctSizingCalculator.calculate(params, atm)
    economic = g.DuctSizingCalculator.calculate_full(params, atm, economics())

    print(f"Frente de {params.length_m:.0f} m, {params.q_m3min:.0f} m3/min a "
          f"{atm.altitude_masl:.0f} msnm; presion disponible "
          f"{params.available_pressure_pa:.0f} Pa")
    print(f"Energia en USD por ano ({economics().operating_hours:.0f} h); "
          "capital del ducto en USD\n")
    print_options(economic)
    print()
    for result in (technical, economic):
        if result.feasible:
            print(f"{result.selection_criterion}: {result.selected_diameter_m:.2f} m")
        else:
            print(f"{result.selection_criterion}: {'; '.join(result.warnings)}")
    print(f"\n{economic.biblio_ref}")


if __name__ == "__main__":
    main()
