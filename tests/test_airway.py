"""Airways and ducts: friction and shock tables, Atkinson resistance, duct sizing."""

import math
import os
import pathlib
import subprocess
import sys

import pytest

import _galmor_core as g

ROOT = pathlib.Path(__file__).resolve().parents[1]
PI = 3.141592653589793
DOMAIN = "Error de dominio [Galmor]: "
CHECK_INPUT = ". Verifique los datos de entrada del calculo de ventilacion."
AREA_RATIO_ERROR = (
    DOMAIN + "area_ratio (0 < r < 1) es obligatorio para Expansion/Contraction (Thorncale A5.2)."
)
NO_FEASIBLE = (
    "Ningun diametro comercial cumple las restricciones (revisar velocidad maxima, presion "
    "disponible o lista de diametros)"
)


def positive_error(label, value):
    return (f"{DOMAIN}El parametro '{label}' debe ser estrictamente positivo (> 0). "
            f"Valor recibido: {value}{CHECK_INPUT}")


def negative_error(label, value):
    return f"{DOMAIN}El parametro '{label}' no puede ser negativo. Valor recibido: {value}"


def finite_error(label):
    return f"{DOMAIN}El parametro '{label}' debe ser un numero finito (recibido NaN o infinito)."


def atm_at_density(rho, temp_c=20.0):
    """A site whose dry-air density is rho (kg/m3), from a supplied pressure."""
    atm = g.AtmosphericParams()
    atm.dry_bulb_temp_c = temp_c
    atm.barometric_pressure_kpa = rho * 287.05 * (temp_c + 273.15) / 1000.0
    return atm


def singularity(kind, x=0.0, ratio=0.0):
    s = g.AirwaySingularity()
    s.type, s.shock_factor_x, s.area_ratio = kind, x, ratio
    return s


def airway(lining=g.AirwayLining.UnlinedTypical, singularities=()):
    """The reference drift: 100 m, perimeter 10 m, area 5 m2."""
    p = g.AirwayParams()
    p.airway_id = "GAL-100"
    p.length_m, p.perimeter_m, p.area_m2 = 100.0, 10.0, 5.0
    p.lining = lining
    p.singularities = list(singularities)
    return p


# --- Friction and shock factor tables -------------------------------------------------

FRICTION_K = [0.004, 0.0055, 0.009, 0.012, 0.016, 0.01, 0.014, 0.14, 0.0037, 0.011, 0.0024,
              0.0021]


def test_friction_table_rows_in_enumeration_order():
    table = g.atkinson_friction_factors()
    assert [e.lining for e in table] == list(g.AirwayLining)[:12]
    assert [e.k for e in table] == FRICTION_K
    assert all(e.biblio_ref.startswith("Thorncale (2009), Cap. 5, Tabla 5.1, p. 5-6: ")
               for e in table)
    assert table[7].biblio_ref == (
        "Thorncale (2009), Cap. 5, Tabla 5.1, p. 5-6: Coal mines 'Cribbed entries 0.05 to "
        "0.14' - se adopta el extremo conservador del rango")
    for entry in table:
        assert g.friction_factor_for(entry.lining) == entry.k


def test_tables_are_shared_read_only_entries():
    first = g.atkinson_friction_factors()
    assert first is not g.atkinson_friction_factors()  # a new list per call ...
    assert first[0] is g.atkinson_friction_factors()[0]  # ... of the same stored entries
    with pytest.raises(AttributeError):
        first[7].k = 0.014
    with pytest.raises(AttributeError):
        g.shock_factors()[0].x = 2.0
    with pytest.raises(TypeError):
        g.FrictionFactorEntry()
    assert g.friction_factor_for(g.AirwayLining.TimberedCribbed) == 0.14


def test_shock_table_rows():
    table = g.shock_factors()
    S = g.SingularityType
    assert [e.type for e in table] == [S.Exit, S.Entrance, S.Expansion, S.Contraction,
                                       S.Bend90, S.Bend45, S.Junction]
    assert [e.x for e in table] == [1.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0]
    assert table[0].biblio_ref == "Thorncale (2009), Ap. A5.2(a), p. 5-28"
    assert table[3].note == ("Por formula: X = 0.5*(1 - area_ratio)^2 con area_ratio = A2/A1 "
                             "en (0,1)")
    assert table[6].biblio_ref == "Thorncale (2009), Ap. A5.3, p. 5-28"


def test_manual_lining_has_no_table_value():
    with pytest.raises(ValueError) as err:
        g.friction_factor_for(g.AirwayLining.Manual)
    assert str(err.value) == (
        DOMAIN + "AirwayLining::Manual requiere atkinson_k > 0 provisto por el usuario (no hay "
        "valor de tabla).")


S = g.SingularityType


@pytest.mark.parametrize("kind, x, ratio, expected", [
    (S.Expansion, 0.0, 0.5, 0.25),
    (S.Contraction, 0.0, 0.5, 0.125),
    (S.Entrance, -3.0, math.nan, 0.5),   # exact limits ignore the other fields
    (S.Exit, math.nan, -1.0, 1.0),
    (S.Bend90, 0.3, 7.0, 0.3),
    (S.Bend45, 0.15, 0.0, 0.15),
    (S.Junction, 2.5, 0.0, 2.5),
    (S.Manual, 0.3, 0.0, 0.3),
])
def test_resolve_shock_factor(kind, x, ratio, expected):
    assert g.resolve_shock_factor(singularity(kind, x, ratio)) == expected


@pytest.mark.parametrize("kind", [S.Expansion, S.Contraction])
@pytest.mark.parametrize("ratio", [0.0, 1.0, -0.2, 1.5, math.nan, math.inf])
def test_area_ratio_must_lie_strictly_between_0_and_1(kind, ratio):
    with pytest.raises(ValueError) as err:
        g.resolve_shock_factor(singularity(kind, 0.7, ratio))
    assert str(err.value) == AREA_RATIO_ERROR


MANUAL_X = "shock_factor_x - Factor de choque manual (Bend/Junction/Manual)"


@pytest.mark.parametrize("s, message", [
    (g.AirwaySingularity(), positive_error(MANUAL_X, "0.000000")),
    (singularity(S.Junction, -0.4), positive_error(MANUAL_X, "-0.400000")),
    (singularity(S.Bend90, math.nan, 0.5), finite_error(MANUAL_X)),
    (singularity(S.Bend45, math.inf), finite_error(MANUAL_X)),
])
def test_user_shock_factor_required(s, message):
    with pytest.raises(ValueError) as err:
        g.resolve_shock_factor(singularity=s)
    assert str(err.value) == message


# --- Atkinson resistance --------------------------------------------------------------

def test_reference_airway_at_standard_density():
    r = g.AtkinsonCalculator.calculate_resistance(airway(), atm_at_density(1.2))
    assert r.airway_id == "GAL-100"
    assert r.k_used == 0.012
    assert r.k_corrected == pytest.approx(0.012, rel=1e-12)
    assert r.air_density_kg_m3 == pytest.approx(1.2, rel=1e-12)
    assert r.r_friction == pytest.approx(0.096, rel=1e-12)
    assert r.r_shock == 0.0 and r.r_total == r.r_friction
    assert r.biblio_ref == g.atkinson_friction_factors()[3].biblio_ref
    # Resistance only: the airflow fields stay empty.
    assert (r.q_m3min, r.velocity_mps, r.pressure_drop_pa, r.pressure_drop_mmh2o) == (0, 0, 0, 0)
    assert r.warnings == []


def test_resistance_scales_with_site_density():
    standard = g.AtkinsonCalculator.calculate_resistance(airway(), atm_at_density(1.2))
    thin = g.AtkinsonCalculator.calculate_resistance(airway(), atm_at_density(0.96))
    assert thin.k_corrected == pytest.approx(0.0096, rel=1e-12)
    assert thin.r_friction / standard.r_friction == pytest.approx(0.8, rel=1e-12)


def test_density_is_the_site_density_of_the_atmosphere():
    atm = g.AtmosphericParams()
    atm.altitude_masl, atm.dry_bulb_temp_c = 4500.0, 12.0
    r = g.AtkinsonCalculator.calculate_resistance(airway(), atm)
    assert r.air_density_kg_m3 == g.calculate_atmospheric_corrections(atm).air_density_kg_m3
    assert r.k_corrected == r.air_density_kg_m3 * 0.012 / 1.2


@pytest.mark.parametrize("pressure", [0.0, -5.0, math.nan])
def test_non_positive_or_nan_pressure_comes_from_altitude(pressure):
    computed = g.AtmosphericParams()
    computed.altitude_masl, computed.barometric_pressure_kpa = 3000.0, pressure
    supplied = g.AtmosphericParams()
    supplied.altitude_masl = 3000.0
    supplied.barometric_pressure_kpa = g.calculate_pressure_kpa(3000.0)
    a = g.AtkinsonCalculator.calculate_resistance(airway(), computed)
    b = g.AtkinsonCalculator.calculate_resistance(airway(), supplied)
    assert a.air_density_kg_m3 == b.air_density_kg_m3 < 1.0


def test_shock_losses_use_site_density():
    exit_ = singularity(S.Exit)
    at_12 = g.AtkinsonCalculator.calculate_resistance(airway(singularities=[exit_]),
                                                      atm_at_density(1.2))
    assert at_12.r_shock == pytest.approx(1.0 * 1.2 / 50.0, rel=1e-12)
    assert at_12.r_total == at_12.r_friction + at_12.r_shock

    # Two fittings at altitude: each X rho / (2 A^2) with the site rho, not 1.2.
    atm = g.AtmosphericParams()
    atm.altitude_masl = 4000.0
    fittings = [exit_, singularity(S.Contraction, ratio=0.5)]
    r = g.AtkinsonCalculator.calculate_resistance(airway(singularities=fittings), atm)
    rho = r.air_density_kg_m3
    assert rho < 0.8
    assert r.r_shock == pytest.approx((1.0 + 0.125) * rho / 50.0, rel=1e-12)


def test_manual_lining_uses_the_user_k():
    p = airway(g.AirwayLining.Manual)
    p.atkinson_k = 0.02
    r = g.AtkinsonCalculator.calculate_resistance(p, atm_at_density(1.2))
    assert r.k_used == 0.02
    assert r.biblio_ref == "k manual del usuario (referido a rho = 1.2 kg/m3)"
    # A tabulated lining ignores atkinson_k, even a nonsense one.
    p = airway(g.AirwayLining.Shotcrete)
    p.atkinson_k = -1.0
    assert g.AtkinsonCalculator.calculate_resistance(p, atm_at_density(1.2)).k_used == 0.0055


def test_pressure_drop_follows_the_square_law():
    atm = atm_at_density(1.2)
    one = g.AtkinsonCalculator.calculate(airway(), atm, 600.0)
    two = g.AtkinsonCalculator.calculate(airway(), atm, q_m3min=1200.0)
    assert one.q_m3min == 600.0
    assert one.velocity_mps == pytest.approx(2.0, rel=1e-12)
    assert one.pressure_drop_pa == pytest.approx(one.r_total * 100.0, rel=1e-12)
    assert two.pressure_drop_pa == pytest.approx(4.0 * one.pressure_drop_pa, rel=1e-12)
    assert one.pressure_drop_mmh2o * 9.80665 == pytest.approx(one.pressure_drop_pa, rel=1e-15)
    assert two.r_total == one.r_total


@pytest.mark.parametrize("q, area, shown", [
    (0.0, 5.0, None), (100.0, 5.0, None), (1250.0, 5.0, None), (600.0, 5.0, None),
    (80.0, 4.0, None),  # exactly 20 m/min passes
    (99.0, 5.0, "19.8"), (6000.0, 5.0, "1200"), (1260.0, 5.0, "252"), (0.5, 5.0, "0.1"),
])
def test_velocity_band_of_art_248(q, area, shown):
    p = airway()
    p.area_m2 = area
    r = g.AtkinsonCalculator.calculate(p, atm_at_density(1.2), q)
    expected = [] if shown is None else [
        f"Velocidad {shown} m/min fuera del rango [20, 250] (DS 024-2016-EM, Art. 248)"]
    assert r.warnings == expected


def test_zero_airflow_gives_zeros():
    r = g.AtkinsonCalculator.calculate(airway(), atm_at_density(1.2), 0.0)
    assert (r.velocity_mps, r.pressure_drop_pa, r.pressure_drop_mmh2o) == (0.0, 0.0, 0.0)
    assert r.r_total > 0


def _bad(**changes):
    """The reference airway with some fields spoiled; atm and q passed separately."""
    p = airway(changes.pop("lining", g.AirwayLining.UnlinedTypical))
    atm = g.AtmosphericParams()
    for name, value in changes.items():
        if name in ("altitude_masl", "barometric_pressure_kpa", "dry_bulb_temp_c"):
            setattr(atm, name, value)
        else:
            setattr(p, name, value)
    return p, atm


# Several bad fields at once: the first in checking order is reported.
@pytest.mark.parametrize("q, changes, message", [
    (-1.0, dict(length_m=0.0, area_m2=-1.0),
     negative_error("q_m3min [m3/min] - Caudal del ramal", "-1.000000")),
    (math.nan, dict(length_m=0.0), finite_error("q_m3min [m3/min] - Caudal del ramal")),
    (10.0, dict(length_m=0.0, perimeter_m=0.0),
     positive_error("length_m [m] - Longitud del ramal", "0.000000")),
    (10.0, dict(perimeter_m=-2.0, area_m2=0.0),
     positive_error("perimeter_m [m] - Perimetro del ramal", "-2.000000")),
    (10.0, dict(area_m2=math.inf, lining=g.AirwayLining.Manual),
     finite_error("area_m2 [m2] - Seccion del ramal")),
    (10.0, dict(lining=g.AirwayLining.Manual, altitude_masl=-1.0),
     positive_error("atkinson_k [kg/m3] - Factor k manual (AirwayLining::Manual)", "0.000000")),
    (10.0, dict(altitude_masl=-1.0, singularities=[g.AirwaySingularity()]),
     negative_error("altitude_masl", "-1.000000")),
    (10.0, dict(barometric_pressure_kpa=math.inf, singularities=[g.AirwaySingularity()]),
     finite_error("barometric_pressure_kpa")),
    (10.0, dict(singularities=[singularity(S.Exit), singularity(S.Expansion, 0.0, 1.0),
                               g.AirwaySingularity()]),
     AREA_RATIO_ERROR),
])
def test_validation_order(q, changes, message):
    p, atm = _bad(**changes)
    with pytest.raises(ValueError) as err:
        g.AtkinsonCalculator.calculate(p, atm, q)
    assert str(err.value) == message


def test_default_airway_is_not_valid_input():
    with pytest.raises(ValueError, match="length_m"):
        g.AtkinsonCalculator.calculate_resistance(g.AirwayParams(), g.AtmosphericParams())


def test_python_surface_of_airway_records():
    p = g.AirwayParams()
    assert p.lining == g.AirwayLining.Manual and p.atkinson_k == 0.0
    assert g.AirwaySingularity().type == g.SingularityType.Manual
    p.singularities.append(g.AirwaySingularity())
    assert p.singularities == []
    p.singularities = [singularity(S.Exit), singularity(S.Entrance)]
    assert [s.type for s in p.singularities] == [S.Exit, S.Entrance]
    with pytest.raises(TypeError):
        g.AtkinsonCalculator()
    with pytest.raises(TypeError):
        g.AirwayResistanceResult()
    r = g.AtkinsonCalculator.calculate(airway(), atm_at_density(1.2), 99.0)
    with pytest.raises(AttributeError):
        r.r_total = 0.0
    r.warnings.clear()
    assert len(r.warnings) == 1


# --- Duct sizing ----------------------------------------------------------------------

DEFAULT_DIAMETERS = [0.30, 0.40, 0.50, 0.60, 0.76, 0.91, 1.07, 1.22]


def duct(q=120.0, length=600.0, **fields):
    p = g.DuctSizingParams()
    p.q_m3min, p.length_m = q, length
    for name, value in fields.items():
        setattr(p, name, value)
    return p


def economics(energy=0.12, duct_cost=40.0, hours=7000.0, efficiency=0.65):
    e = g.EconomicParams()
    e.energy_cost_per_kwh, e.duct_cost_per_m_per_m_diam = energy, duct_cost
    e.operating_hours, e.fan_efficiency = hours, efficiency
    return e


SITE = g.AtmosphericParams()


def test_duct_defaults():
    p = g.DuctSizingParams()
    assert p.duct_lining == g.AirwayLining.DuctFlexibleSpiral
    assert (p.max_velocity_mps, p.available_pressure_pa, p.diameters_m) == (0.0, 0.0, [])
    assert g.EconomicParams().fan_efficiency == 0.65
    r = g.DuctSizingCalculator.calculate(duct(), SITE)
    assert [o.diameter_m for o in r.options] == DEFAULT_DIAMETERS
    assert r.biblio_ref == ("Fisica: Thorncale (2009) Cap. 5 (Atkinson); defaults ingenieriles "
                            "del proyecto (NO normativos)")
    assert r.selection_criterion == "tecnico: menor diametro comercial viable"
    assert r.warnings == []
    with pytest.raises(TypeError):
        g.DuctSizingCalculator()


@pytest.mark.parametrize("given, evaluated", [
    ([0.6, 0.3], [0.3, 0.6]),
    ([0.5, 0.4, 0.5], [0.4, 0.5, 0.5]),
])
def test_candidates_sorted_and_duplicates_kept(given, evaluated):
    r = g.DuctSizingCalculator.calculate(duct(diameters_m=given), SITE)
    assert [o.diameter_m for o in r.options] == evaluated


def test_default_velocity_limit_is_20_mps():
    # 2 m3/s through 0.30 m is about 28.3 m/s; through 0.40 m about 15.9 m/s.
    r = g.DuctSizingCalculator.calculate(duct(q=120.0), SITE)
    small, next_ = r.options[0], r.options[1]
    assert small.area_m2 == PI * 0.3 * 0.3 * 0.25
    assert small.velocity_mps == pytest.approx(28.2942, abs=1e-4)
    assert not small.velocity_ok and small.pressure_ok
    assert small.rejection_reason == "velocidad 28.2942 m/s > maximo 20"
    assert next_.velocity_ok and next_.rejection_reason == ""
    assert r.feasible and r.selected_diameter_m == 0.4


def test_each_option_is_an_atkinson_duct():
    fittings = [singularity(S.Entrance), singularity(S.Bend90, 0.3), singularity(S.Exit)]
    atm = g.AtmosphericParams()
    atm.altitude_masl = 4200.0
    r = g.DuctSizingCalculator.calculate(duct(singularities=fittings), atm)
    q = 120.0 / 60.0
    for o in r.options:
        a = g.AirwayParams()
        a.length_m, a.perimeter_m, a.area_m2 = 600.0, PI * o.diameter_m, o.area_m2
        a.lining, a.singularities = g.AirwayLining.DuctFlexibleSpiral, fittings
        assert o.r_total == g.AtkinsonCalculator.calculate_resistance(a, atm).r_total
        assert o.pressure_drop_pa == o.r_total * q * q
    drops = [o.pressure_drop_pa for o in r.options]
    assert drops == sorted(drops, reverse=True)  # a wider duct always loses less


def test_pressure_limit_with_tolerance():
    base = g.DuctSizingCalculator.calculate(duct(q=300.0), SITE)
    drops = {o.diameter_m: o.pressure_drop_pa for o in base.options}
    # An option exactly on the limit, or within 1e-6 Pa of it, is kept.
    limit = drops[0.6]
    for available, chosen in [(limit, 0.6), (limit - 5e-7, 0.6), (limit - 1e-5, 0.76)]:
        r = g.DuctSizingCalculator.calculate(duct(q=300.0, available_pressure_pa=available), SITE)
        assert r.selected_diameter_m == chosen
    r = g.DuctSizingCalculator.calculate(duct(q=300.0, available_pressure_pa=limit - 1e-5), SITE)
    rejected = r.options[3]
    assert rejected.velocity_ok and not rejected.pressure_ok
    assert rejected.rejection_reason == (
        f"caida {limit:.6g} Pa > disponible {limit - 1e-5:.6g}")


def test_velocity_exactly_on_the_limit_is_feasible():
    base = g.DuctSizingCalculator.calculate(duct(q=300.0, diameters_m=[0.5]), SITE)
    v = base.options[0].velocity_mps
    r = g.DuctSizingCalculator.calculate(duct(q=300.0, diameters_m=[0.5], max_velocity_mps=v),
                                         SITE)
    assert r.feasible and r.options[0].velocity_ok


def test_both_limits_failing_reports_velocity_only():
    p = duct(q=120.0, diameters_m=[0.3], available_pressure_pa=1.0, max_velocity_mps=25.0)
    for r in (g.DuctSizingCalculator.calculate(p, SITE),
              g.DuctSizingCalculator.calculate_full(p, SITE, economics())):
        o = r.options[0]
        assert not o.velocity_ok and not o.pressure_ok
        assert o.rejection_reason == "velocidad 28.2942 m/s > maximo 25"
        assert not r.feasible and r.selected_diameter_m == 0.0
        assert r.warnings == [NO_FEASIBLE]


def test_no_feasible_diameter():
    p = duct(q=2000.0, available_pressure_pa=50.0)
    technical = g.DuctSizingCalculator.calculate(p, SITE)
    assert all(o.total_cost == o.energy_cost == o.capital_cost == 0.0 for o in technical.options)
    economic = g.DuctSizingCalculator.calculate_full(p, SITE, economics())
    assert economic.selection_criterion == "economico: costo total minimo entre viables"
    assert (economic.feasible, economic.selected_diameter_m) == (False, 0.0)
    assert economic.warnings == [NO_FEASIBLE]
    assert all(o.rejection_reason and o.total_cost > o.capital_cost > 0
               for o in economic.options)


def test_economic_costs():
    e = economics(energy=0.1, duct_cost=50.0, hours=6000.0, efficiency=0.7)
    r = g.DuctSizingCalculator.calculate_full(duct(q=300.0, length=500.0), SITE, e)
    q = 300.0 / 60.0
    for o in r.options:
        assert o.energy_cost == o.pressure_drop_pa * q / 0.7 / 1000.0 * 6000.0 * 0.1
        assert o.capital_cost == 50.0 * o.diameter_m * 500.0
        assert o.total_cost == o.capital_cost + o.energy_cost
    feasible = [o for o in r.options if not o.rejection_reason]
    assert r.selected_diameter_m == min(feasible, key=lambda o: o.total_cost).diameter_m


@pytest.mark.parametrize("energy", [1e-6, 0.01, 0.12, 1.0, 50.0])
def test_economic_choice_is_always_feasible(energy):
    # Cheap energy makes the narrowest (infeasible) duct the cheapest overall.
    p = duct(q=300.0, available_pressure_pa=2500.0)
    r = g.DuctSizingCalculator.calculate_full(p, SITE, economics(energy=energy))
    technical = g.DuctSizingCalculator.calculate(p, SITE)
    chosen = [o for o in r.options if o.diameter_m == r.selected_diameter_m]
    assert chosen and chosen[0].rejection_reason == ""
    assert r.selected_diameter_m >= technical.selected_diameter_m
    if energy == 1e-6:
        cheapest = min(r.options, key=lambda o: o.total_cost)
        assert cheapest.rejection_reason  # the trap exists ...
        assert r.selected_diameter_m == technical.selected_diameter_m  # ... and is avoided
    if energy == 50.0:
        assert r.selected_diameter_m > technical.selected_diameter_m


def test_equal_totals_keep_the_smaller_diameter():
    # Tune the tariff until two diameters cost exactly the same in total.
    p = duct(q=300.0, diameters_m=[0.6, 0.76])

    def totals(energy):
        r = g.DuctSizingCalculator.calculate_full(p, SITE, economics(energy=energy))
        return r, r.options[0].total_cost, r.options[1].total_cost

    base, _, _ = totals(1.0)
    e_small, e_large = (o.energy_cost for o in base.options)
    c_small, c_large = (o.capital_cost for o in base.options)
    energy = (c_large - c_small) / (e_small - e_large)  # break-even tariff
    for _ in range(2000):
        r, small, large = totals(energy)
        if small == large:
            break
        energy = math.nextafter(energy, math.inf if small < large else -math.inf)
    assert small == large, "no exact tie found near the break-even tariff"
    assert r.selected_diameter_m == 0.6


@pytest.mark.parametrize("change, message", [
    (dict(q_m3min=0.0, length_m=0.0),
     positive_error("q_m3min [m3/min] - Caudal del ducto", "0.000000")),
    (dict(length_m=-1.0, max_velocity_mps=-1.0),
     positive_error("length_m [m] - Longitud del ducto", "-1.000000")),
    (dict(max_velocity_mps=-1.0, available_pressure_pa=-1.0),
     negative_error("max_velocity_mps [m/s] - Velocidad maxima de ducto (0 = default)",
                    "-1.000000")),
    (dict(available_pressure_pa=math.nan, diameters_m=[0.0]),
     finite_error("available_pressure_pa [Pa] - Presion disponible (0 = sin restriccion)")),
    # Every candidate is checked before any is evaluated (a Manual lining
    # without k would fail at the first evaluation).
    (dict(diameters_m=[0.5, -0.4, 0.0], duct_lining=g.AirwayLining.Manual),
     positive_error("diameters_m [m] - Diametro comercial", "-0.400000")),
    (dict(duct_lining=g.AirwayLining.Manual),
     positive_error("atkinson_k [kg/m3] - Factor k manual (AirwayLining::Manual)",
                    "0.000000")),
    (dict(singularities=[singularity(S.Contraction)]), AREA_RATIO_ERROR),
])
def test_duct_validation(change, message):
    p = duct(**change)
    for call in (lambda: g.DuctSizingCalculator.calculate(p, SITE),
                 lambda: g.DuctSizingCalculator.calculate_full(p, SITE, economics())):
        with pytest.raises(ValueError) as err:
            call()
        assert str(err.value) == message


@pytest.mark.parametrize("econ, message", [
    (g.EconomicParams(), positive_error("energy_cost_per_kwh [USD/kWh] - Tarifa de energia",
                                        "0.000000")),
    (economics(duct_cost=-2.0, hours=0.0),
     positive_error("duct_cost_per_m_per_m_diam [USD/(m*m)] - Costo de ducto", "-2.000000")),
    (economics(hours=math.inf), finite_error("operating_hours [h] - Horas de operacion")),
    (economics(efficiency=0.0),
     DOMAIN + "El parametro 'fan_efficiency' debe estar en el rango [0.000000, 1.000000]. "
     "Valor recibido: 0.000000"),
    (economics(efficiency=1.2),
     DOMAIN + "El parametro 'fan_efficiency' debe estar en el rango [0.000000, 1.000000]. "
     "Valor recibido: 1.200000"),
])
def test_economics_checked_before_the_duct(econ, message):
    bad_duct = duct(q=0.0)
    with pytest.raises(ValueError) as err:
        g.DuctSizingCalculator.calculate_full(bad_duct, SITE, econ)
    assert str(err.value) == message


def test_full_efficiency_is_accepted():
    r = g.DuctSizingCalculator.calculate_full(duct(), SITE, economics(efficiency=1.0))
    assert r.feasible


def test_duct_records_python_surface():
    p = g.DuctSizingParams()
    p.diameters_m.append(0.5)
    p.singularities.append(g.AirwaySingularity())
    assert p.diameters_m == [] and p.singularities == []
    p.diameters_m = (0.5, 0.6)
    assert p.diameters_m == [0.5, 0.6]
    r = g.DuctSizingCalculator.calculate(duct(), SITE)
    with pytest.raises(AttributeError):
        r.options[0].diameter_m = 2.0
    with pytest.raises(TypeError):
        g.DuctOptionResult()


# --- Example --------------------------------------------------------------------------

def test_duct_sizing_example_runs():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [os.path.dirname(g.__file__)] + [x for x in [env.get("PYTHONPATH")] if x])
    proc = subprocess.run([sys.executable, str(ROOT / "examples" / "duct_sizing.py")],
                          capture_output=True, text=True, env=env, timeout=30)
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout
    assert "Frente de 600 m" in out
    rows = [line for line in out.splitlines() if line[:6].strip().replace(".", "").isdigit()]
    assert [float(line.split()[0]) for line in rows] == DEFAULT_DIAMETERS
    assert "velocidad 106.103 m/s > maximo 20" in out
    assert "tecnico: menor diametro comercial viable: 0.91 m" in out
    assert "economico: costo total minimo entre viables: 1.22 m" in out
