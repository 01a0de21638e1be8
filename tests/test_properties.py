"""Property-based tests over the whole input domain.

Every call answers: a result, or a domain error whose message starts with
"Error de dominio [Galmor]: " or "[Galmor] " (ValueError; RuntimeError only
for the two internal states the library names). Airflow requirements are
whole, finite, never below their raw criterion and never decrease when the
load grows; resistances and pressures are raw; converged networks conserve
flow and close their meshes; fan operating points sit on both curves.

Inputs are drawn from the whole double range (NaN, both infinities, -0.0,
subnormals, the largest doubles) mixed with ordinary engineering values.
Runs are derandomized and keep no example database, so CI is reproducible.

Where the library deliberately takes a value as given (the dry-bulb
temperature is never validated; a duct's joint count is not validated), the
physics checks stay out of that region; each such exclusion is named where
it is made.
"""

import math
import os

from hypothesis import HealthCheck, assume, given, note, settings
from hypothesis import strategies as st

import _galmor_core as g

DOMAIN = "Error de dominio [Galmor]: "
LOOKUP = "[Galmor] "
INTERNAL_STATES = (
    "[Galmor] pressure_at: inalcanzable",
    "[Galmor] NetworkSolver: fallo interno inicializando continuidad (reportar como bug).",
)

# Reproducible and bounded: no example database, derandomized, no deadline
# (the first call of a test pays for imports and table construction). For a
# longer random search by hand: GALMOR_PROPERTY_EXAMPLES=5000 (random seeds).
_EXAMPLES = int(os.environ.get("GALMOR_PROPERTY_EXAMPLES", "0"))
CI = settings(derandomize=not _EXAMPLES, database=None, deadline=None,
              max_examples=_EXAMPLES or 150, suppress_health_check=list(HealthCheck))
FEW = settings(CI, max_examples=_EXAMPLES or 60)


# ---------------------------------------------------------------------------
# Strategies

SPECIAL_FLOATS = [
    0.0, -0.0, math.nan, math.inf, -math.inf, 1.0, -1.0, 0.5, 1e-9, -1e-9,
    5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, 1e300, -1e300,
    1.7976931348623157e308, -1.7976931348623157e308, 2.0 ** 53, 1e20, -273.15, -300.0,
]

# Any double: the special values, the whole binary64 range and the everyday range.
any_float = st.one_of(
    st.sampled_from(SPECIAL_FLOATS),
    st.floats(allow_nan=True, allow_infinity=True),
    st.floats(min_value=-1e4, max_value=1e4),
)
# Python ints the native int fields accept (the binding refuses the rest with TypeError).
any_int = st.one_of(st.sampled_from([0, -1, 1, 2, 2 ** 31 - 1, -(2 ** 31)]),
                    st.integers(-(2 ** 31), 2 ** 31 - 1))
any_text = st.sampled_from(["", "A", "x1", "N01-D1", "ñ", "a'b"])


# Strategies hold only plain Python values in their arguments and build the
# native objects when drawn: hypothesis caches strategies by argument, and a
# cached native object would outlive the module (nanobind reports it).
def enum_member(enum):
    name = enum.__name__  # looked up when drawn, so that no strategy holds the class
    return st.integers(0, len(enum) - 1).map(lambda i: list(getattr(g, name))[i])


def finite(lo, hi):
    return st.floats(min_value=lo, max_value=hi, allow_nan=False, allow_infinity=False)


def amount(hi):
    """An everyday quantity: zero or between 0.001 and `hi` (no subnormal dust)."""
    return st.one_of(st.just(0.0), finite(1e-3, hi))


# ---------------------------------------------------------------------------
# The call contract


def answers(fn, *args, **kwargs):
    """Runs one call; returns its result, or None after a proper domain error.

    Anything else (another exception type, a message without the library's
    prefix, a RuntimeError other than the two named internal states) fails.
    """
    try:
        return fn(*args, **kwargs)
    except ValueError as error:
        message = str(error)
        assert message.startswith(DOMAIN) or message.startswith(LOOKUP), message
        return None
    except RuntimeError as error:
        assert str(error) in INTERNAL_STATES, str(error)
        return None


def describe(obj, depth=0):
    """A readable dump of a record (nested records, lists and optionals included)."""
    if isinstance(obj, (list, tuple)):
        return "[" + ", ".join(describe(x, depth + 1) for x in obj) + "]"
    if obj is None or isinstance(obj, (bool, int, float, str)) or depth > 4:
        return repr(obj)
    if hasattr(obj, "name") and hasattr(obj, "value") and type(obj).__module__ != "_galmor_core":
        return repr(obj)
    fields = [n for n in dir(obj) if not n.startswith("_")
              and not callable(getattr(type(obj), n, None))]
    if not fields:
        return repr(obj)
    inner = ", ".join(f"{n}={describe(getattr(obj, n), depth + 1)}" for n in fields)
    return f"{type(obj).__name__}({inner})"


def assert_whole_flow(q, raw=None, tolerance=0.0):
    """An airflow requirement: finite, not negative, whole, not below its raw criterion."""
    assert math.isfinite(q), q
    assert q >= 0.0, q
    assert q == math.floor(q), q
    assert math.copysign(1.0, q) > 0.0, "negative zero airflow"
    if raw is not None:
        assert q >= raw - tolerance, (q, raw)


def same(a, b):
    """Equal, NaN included (a raw value reproduced exactly)."""
    return a == b or (math.isnan(a) and math.isnan(b))


def assert_finite_fields(record, *names):
    for name in names:
        value = getattr(record, name)
        assert math.isfinite(value), (type(record).__name__, name, value)


# ---------------------------------------------------------------------------
# Record builders


def physical_site(atm):
    """A dry-bulb temperature a site can have.

    No density law validates the temperature (at or below -273.15 C the
    density is infinite or negative, a NaN gives NaN, an enormous one gives
    zero): the physics checks keep to temperatures between absolute zero and
    10,000 C; the call contract holds everywhere.
    """
    return -273.15 < atm.dry_bulb_temp_c < 1e4


def atmosphere(altitude=0.0, pressure=0.0, dry_bulb=20.0, wet_bulb=15.0, humidity=0.6):
    a = g.AtmosphericParams()
    a.altitude_masl, a.barometric_pressure_kpa, a.dry_bulb_temp_c = altitude, pressure, dry_bulb
    a.wet_bulb_temp_c, a.relative_humidity = wet_bulb, humidity
    return a


def record(cls, **fields):
    r = cls()
    for name, value in fields.items():
        setattr(r, name, value)
    return r


any_atmosphere = st.builds(atmosphere, any_float, any_float, any_float, any_float, any_float)
# A physically meaningful site: the dry-bulb temperature is taken as given by
# every density law, so the physics checks stay above absolute zero.
site_atmosphere = st.builds(
    atmosphere,
    st.one_of(finite(0.0, 6000.0), st.sampled_from([0.0, 1500.0, 3000.0, 4500.5, 11000.0, 2e4])),
    st.one_of(st.just(0.0), finite(-50.0, 0.0), finite(40.0, 120.0)),
    finite(-60.0, 60.0),
)

any_config_args = st.tuples(enum_member(g.RegulatoryStandard), *[any_float] * 11)
presets = st.sampled_from(["peru", "chile"]).map(lambda name: getattr(g.RegulatoryConfig, name)())


@st.composite
def valid_configs(draw, non_decreasing_steps=False):
    """A configuration the constructor accepts (thresholds increasing, flows positive)."""
    t1 = draw(finite(0.0, 5000.0))
    t2 = t1 + draw(finite(1.0, 3000.0))
    t3 = t2 + draw(finite(1.0, 3000.0))
    flows = [draw(finite(0.1, 20.0)) for _ in range(4)]
    if non_decreasing_steps:
        flows = sorted(flows)
    return g.RegulatoryConfig(
        draw(enum_member(g.RegulatoryStandard)), flows[0], t1, flows[1], t2, flows[2], t3,
        flows[3], draw(finite(0.1, 10.0)), draw(finite(1.0, 120.0)), draw(finite(0.001, 1.0)),
        draw(finite(0.0, 1.0)))


any_configs = st.one_of(presets, valid_configs())


# ---------------------------------------------------------------------------
# 1. Every call answers, and what it answers is physical


@CI
@given(any_float, any_float, any_float)
def test_atmosphere_functions_answer(altitude, temperature, pressure):
    for fn, args in [
        (g.calculate_pressure_kpa, (altitude,)),
        (g.calculate_density_kg_m3, (altitude, temperature)),
        (g.calculate_density_ratio, (altitude, temperature)),
        (g.calculate_volume_correction_factor, (altitude, temperature)),
        (g.calculate_o2_partial_pressure_kpa, (altitude,)),
        (g.calculate_diesel_derate_factor, (altitude, True)),
        (g.calculate_diesel_derate_factor, (altitude, False)),
    ]:
        answers(fn, *args)
    p = answers(g.calculate_pressure_kpa, altitude)
    if p is not None:
        # The standard atmosphere: finite, positive, never above sea level.
        assert 0.0 < p <= 101.325
    derate = g.calculate_diesel_derate_factor(altitude)
    if not math.isnan(altitude):
        assert 0.5 <= derate <= 1.0
    atm = atmosphere(altitude, pressure, temperature)
    corrections = answers(g.calculate_atmospheric_corrections, atm)
    if corrections is not None and physical_site(atm):
        assert_finite_fields(corrections, "pressure_kpa", "air_density_kg_m3", "density_ratio",
                             "volume_correction_factor", "oxygen_partial_pressure_kpa")
        assert corrections.pressure_kpa > 0.0 and corrections.air_density_kg_m3 > 0.0


@CI
@given(any_config_args)
def test_regulatory_config_answers(args):
    config = answers(g.RegulatoryConfig, *args)
    if config is not None:
        assert (config.altitude_threshold_1 < config.altitude_threshold_2
                < config.altitude_threshold_3)
        assert 0.0 <= config.default_leakage_factor <= 1.0
        assert_finite_fields(config, "min_flow_per_person", "flow_above_threshold_1",
                             "flow_above_threshold_2", "flow_above_threshold_3",
                             "diesel_hp_factor", "max_dilution_time")


@CI
@given(any_int, any_float, any_configs)
def test_personnel_flow_answers(workers, altitude, config):
    result = answers(g.calculate_personnel_flow, workers, altitude, config)
    if result is not None:
        assert_whole_flow(result.q_personnel, workers * result.flow_per_person_base)


@CI
@given(st.lists(st.tuples(any_text, any_float, any_float, any_float), max_size=4), any_configs)
def test_diesel_flow_answers(units, config):
    fleet = g.DieselFleet()
    for unit in units:
        answers(fleet.add_equipment, *unit)
    result = answers(g.calculate_diesel_flow, fleet, config)
    if result is not None:
        assert_whole_flow(result.q_diesel, result.total_effective_hp * result.hp_factor_base)


blasting_params = st.builds(
    lambda kg, kind, gas, t, area, length, co, nox, tco, tnox, v: record(
        g.BlastingParams, explosive_kg=kg, explosive_type=kind, gas_volume_per_kg=gas,
        dilution_time_min=t, face_area_m2=area, face_length_m=length, co_per_kg_liters=co,
        nox_per_kg_liters=nox, target_co_ppm=tco, target_nox_ppm=tnox, min_velocity_mps=v),
    any_float, enum_member(g.ExplosiveType), *[any_float] * 9)


@CI
@given(blasting_params, any_configs)
def test_blasting_flow_answers(params, config):
    result = answers(g.calculate_blasting_flow, params, config)
    if result is not None:
        assert_whole_flow(result.q_blasting, result.q_for_volume_exchange)


dust_params = st.builds(
    lambda rate, silica, target, area, water, eff: record(
        g.DustParams, dust_generation_rate_mg_s=rate, silica_content_percent=silica,
        target_concentration_mg_m3=target, face_area_m2=area, water_suppression=water,
        suppression_efficiency=eff),
    any_float, any_float, any_float, any_float, st.booleans(), any_float)


@CI
@given(dust_params, any_configs)
def test_dust_flow_answers(params, config):
    result = answers(g.calculate_dust_flow, params, config)
    if result is not None:
        raw = result.effective_generation / result.target_concentration * 60.0
        assert_whole_flow(result.q_dust, raw, tolerance=1e-9)
        assert_finite_fields(result, "effective_generation", "resulting_velocity_mps")


thermal_params = st.builds(
    lambda rock, grad, depth, auto, equip, oxid, target, area: record(
        g.ThermalParams, virgin_rock_temp_c=rock, geothermal_gradient_c_per_100m=grad,
        depth_below_surface_m=depth, auto_compression_c_per_100m=auto,
        heat_from_equipment_kw=equip, heat_from_oxidation_kw=oxid,
        target_effective_temp_c=target, face_area_m2=area),
    *[any_float] * 8)


@CI
@given(thermal_params, any_atmosphere, any_configs)
def test_thermal_flow_answers(params, atm, config):
    result = answers(g.calculate_thermal_flow, params, atm, config)
    if result is None:
        return
    assert_whole_flow(result.q_thermal)
    assert_finite_fields(result, "inlet_temp_c", "total_heat_load_kw", "resulting_velocity_mps")


duct_params = st.builds(
    lambda kind, quality, diameter, length, joints, per_joint, per_100m: record(
        g.DuctParams, duct_type=kind, quality=quality, duct_diameter_m=diameter,
        duct_length_m=length, num_joints=joints, leakage_per_joint=per_joint,
        leakage_per_100m=per_100m),
    enum_member(g.DuctType), enum_member(g.InstallationQuality), *[any_float] * 5)


@st.composite
def any_ventilation_inputs(draw):
    inp = g.VentilationInput()
    inp.zone_type = draw(enum_member(g.ZoneType))
    inp.atmospheric = draw(any_atmosphere)
    inp.face_area_m2 = draw(any_float)
    inp.face_length_m = draw(any_float)
    if draw(st.booleans()):
        inp.personnel = record(g.PersonnelParams, num_workers=draw(any_int),
                               activity=draw(enum_member(g.ActivityLevel)))
    if draw(st.booleans()):
        fleet = g.DieselFleet()
        for unit in draw(st.lists(st.tuples(any_text, any_float, any_float, any_float),
                                  max_size=3)):
            answers(fleet.add_equipment, *unit)
        inp.diesel_fleet = fleet
    inp.simultaneity_factor = draw(any_float)
    if draw(st.booleans()):
        inp.blasting_params = draw(blasting_params)
    if draw(st.booleans()):
        inp.dust_params = draw(dust_params)
    if draw(st.booleans()):
        inp.thermal_params = draw(thermal_params)
    if draw(st.booleans()):
        inp.duct_params = draw(duct_params)
    if draw(st.booleans()):
        inp.leakage_factor = draw(any_float)
    inp.safety_factor = draw(any_float)
    if draw(st.booleans()):
        inp.num_workers = draw(any_int)
    if draw(st.booleans()):
        inp.altitude_masl = draw(any_float)
    return inp


def assert_demand_is_physical(r):
    """The governor's flows: whole where rounded, ordered as the rules build them."""
    for name in ("q_personnel_m3min", "q_diesel_m3min", "q_blasting_m3min", "q_dust_m3min",
                 "q_thermal_m3min", "q_total_m3min"):
        assert_whole_flow(getattr(r, name))
    assert_finite_fields(r, "q_governing_m3min", "q_leakage_m3min", "q_at_fan_m3min",
                         "q_total_m3s", "q_total_cfm")
    if r.leakage is not None:
        assert r.q_total_m3min >= r.q_at_fan_m3min
    if r.personnel is not None:
        p = r.personnel
        assert_whole_flow(p.q_personnel, p.flow_per_person_corrected * p.num_workers)
        assert_whole_flow(p.q_personnel, g.get_min_velocity(r.zone_type) * r.face_area_m2 * 60.0)
    if r.diesel is not None:
        d = r.diesel
        assert_whole_flow(d.q_diesel, max(d.q_for_co_dilution, d.q_for_nox_dilution,
                                          2.0 * d.q_for_pm_dilution))
    if r.blasting is not None:
        b = r.blasting
        assert_whole_flow(b.q_blasting, max(b.q_for_co_dilution, b.q_for_nox_dilution,
                                            b.q_for_volume_exchange, b.q_for_min_velocity))
    if r.thermal is not None and r.thermal.delta_t_available > 0.5:
        t = r.thermal
        # The sensible heat balance at the site density (that of the atmosphere record).
        balance = (t.total_heat_load_kw / (r.atmospheric.air_density_kg_m3 * 1.005
                                           * t.delta_t_available) * 60.0)
        assert_whole_flow(t.q_thermal, balance, tolerance=1e-9)


@CI
@given(any_ventilation_inputs(), any_configs)
def test_governor_answers(inp, config):
    note(describe(inp))
    r = answers(g.VentilationGovernor(config).calculate_total_demand, inp)
    if r is None:
        return
    duct = inp.duct_params
    if duct is not None and not (duct.num_joints >= 0.0):
        return  # the joint count is not validated: a negative count lowers the leakage
    if r.thermal is not None and not physical_site(inp.atmospheric):
        return  # the dry-bulb temperature is taken as given
    assert_demand_is_physical(r)


station = st.builds(lambda sid, area, v: record(g.AirflowStation, station_id=sid, area_m2=area,
                                                 velocity_mps=v), any_text, any_float, any_float)


@st.composite
def any_measurements(draw):
    m = g.ZoneMeasurement()
    m.zone_name = draw(any_text)
    if draw(st.booleans()):
        m.q_measured_m3min = draw(any_float)
    m.stations = draw(st.lists(station, max_size=3))
    return m


coverage_params = st.one_of(
    st.just(None).map(lambda _: g.CoverageParams()),  # the zone itself is reached often
    st.builds(lambda margin, over, vmin, vmax, anfo: record(
        g.CoverageParams, warning_margin=margin, overventilation_factor=over,
        min_velocity_mpm=vmin, max_velocity_mpm=vmax, anfo_or_blasting_agents=anfo),
        any_float, any_float, any_float, any_float, st.booleans()))


def assert_zone_is_physical(z):
    assert_finite_fields(z, "q_required_m3min", "q_measured_m3min", "coverage_ratio")
    for s in z.stations:
        assert_finite_fields(s, "velocity_mpm", "q_station_m3min")
    assert z.compliant == (z.q_measured_m3min >= z.q_required_m3min)
    if z.compliant:
        assert z.deficit_m3min == 0.0
    else:
        assert_whole_flow(z.deficit_m3min, z.q_required_m3min - z.q_measured_m3min)


@CI
@given(any_float, any_measurements(), coverage_params, any_configs)
def test_compare_zone_answers(q_required, measurement, params, config):
    z = answers(g.CoverageCalculator.compare_zone, q_required, measurement, params, config)
    if z is not None:
        assert_zone_is_physical(z)


@FEW
@given(st.lists(st.tuples(any_text, any_ventilation_inputs(), any_measurements()), min_size=0,
                max_size=3), any_configs, coverage_params)
def test_analyze_survey_answers(zones, config, params):
    survey = [record(g.ZoneSurvey, zone_name=name, input=inp, measurement=m)
              for name, inp, m in zones]
    r = answers(g.CoverageCalculator.analyze_survey, survey, config, params)
    if r is None:
        return
    for z in r.zones:
        assert_zone_is_physical(z)
    assert_finite_fields(r, "q_required_total_m3min", "q_measured_total_m3min", "coverage_ratio")
    if not r.global_compliant:
        assert_whole_flow(r.deficit_total_m3min,
                          r.q_required_total_m3min - r.q_measured_total_m3min)


singularity = st.builds(
    lambda kind, ratio, x: record(g.AirwaySingularity, type=kind, area_ratio=ratio,
                                  shock_factor_x=x),
    enum_member(g.SingularityType), any_float, any_float)

airway_params = st.builds(
    lambda length, perimeter, area, lining, k, sings: record(
        g.AirwayParams, airway_id="a", length_m=length, perimeter_m=perimeter, area_m2=area,
        lining=lining, atkinson_k=k, singularities=sings),
    any_float, any_float, any_float, enum_member(g.AirwayLining), any_float,
    st.lists(singularity, max_size=3))


@CI
@given(airway_params, any_atmosphere, any_float)
def test_atkinson_answers(params, atm, q):
    for s in params.singularities:
        answers(g.resolve_shock_factor, s)
    answers(g.friction_factor_for, params.lining)
    r = answers(g.AtkinsonCalculator.calculate, params, atm, q)
    if r is None:
        return
    # Raw, never rounded: exactly the square law on the exact resistance sum.
    assert same(r.r_total, r.r_shock + r.r_friction)
    assert same(r.pressure_drop_pa, r.r_total * ((q / 60.0) * (q / 60.0)))
    if physical_site(atm):
        assert_finite_fields(r, "r_friction", "r_shock", "r_total", "velocity_mps",
                             "pressure_drop_pa", "pressure_drop_mmh2o", "air_density_kg_m3")
        # A resistance may underflow to zero (a section of 1e300 m2), never below.
        assert r.r_total >= 0.0 and r.pressure_drop_pa >= 0.0


duct_sizing_params = st.builds(
    lambda q, length, lining, k, sings, vmax, available, diameters: record(
        g.DuctSizingParams, q_m3min=q, length_m=length, duct_lining=lining, atkinson_k=k,
        singularities=sings, max_velocity_mps=vmax, available_pressure_pa=available,
        diameters_m=diameters),
    any_float, any_float, enum_member(g.AirwayLining), any_float,
    st.lists(singularity, max_size=2), any_float, any_float, st.lists(any_float, max_size=4))

economic_params = st.builds(
    lambda energy, duct, hours, eff: record(
        g.EconomicParams, energy_cost_per_kwh=energy, duct_cost_per_m_per_m_diam=duct,
        operating_hours=hours, fan_efficiency=eff),
    any_float, any_float, any_float, any_float)


@CI
@given(duct_sizing_params, any_atmosphere, economic_params)
def test_duct_sizing_answers(params, atm, economics):
    for r in (answers(g.DuctSizingCalculator.calculate, params, atm),
              answers(g.DuctSizingCalculator.calculate_full, params, atm, economics)):
        if r is None:
            continue
        assert r.feasible == any(o.rejection_reason == "" for o in r.options)
        assert r.feasible == (r.selected_diameter_m > 0.0)
        if physical_site(atm):
            for o in r.options:
                assert_finite_fields(o, "area_m2", "velocity_mps", "r_total", "pressure_drop_pa")


NODES = ["S", "A", "B", "C"]


@st.composite
def any_networks(draw):
    branches = []
    for i in range(draw(st.integers(0, 6))):
        b = g.NetworkBranch()
        b.branch_id = draw(st.sampled_from([f"b{i}", f"b{i}", "b0", ""]))
        b.from_node = draw(st.sampled_from(NODES + [""]))
        b.to_node = draw(st.sampled_from(NODES))
        b.r_manual = draw(any_float)
        b.fan_pressure_pa = draw(any_float)
        b.q_initial_m3min = draw(any_float)
        if draw(st.integers(0, 3)) == 0:
            b.airway = draw(airway_params)
        branches.append(b)
    return record(g.NetworkDefinition, branches=branches)


solver_params = st.builds(
    lambda tol, iterations: record(g.SolverParams, tolerance_m3min=tol,
                                   max_iterations=iterations),
    any_float, st.one_of(st.sampled_from([0, -1, 1, 100]), st.integers(-5, 300)))


def assert_network_answer(r):
    if r.converged:
        for b in r.branches:
            assert math.isfinite(b.q_m3min) and math.isfinite(b.pressure_drop_pa), b.branch_id
            # Raw square law, signed like the flow (the flow itself is reported in m3/min,
            # so the m3/s value is reproduced only to rounding).
            q = b.q_m3min / 60.0
            assert math.isclose(b.pressure_drop_pa, b.r_ns2m8 * q * abs(q), rel_tol=1e-12,
                                abs_tol=1e-300), b.branch_id
    else:
        assert r.warnings and "Resultados NO confiables." in r.warnings[0]


@CI
@given(any_networks(), any_atmosphere, solver_params)
def test_network_solver_answers(net, atm, params):
    r = answers(g.NetworkSolver.solve, net, atm, params)
    if r is not None:
        assert_network_answer(r)


curve_points = st.lists(
    st.builds(lambda q, p: record(g.FanCurvePoint, q_m3min=q, pressure_pa=p), any_float, any_float),
    max_size=4)
any_curves = st.builds(lambda pts, rho: record(g.FanCurve, fan_id="F", points=pts,
                                               rated_density_kg_m3=rho),
                       curve_points, any_float)
fan_params = st.builds(
    lambda margin, relax, iterations: record(g.FanOperatingParams, stall_margin=margin,
                                             under_relaxation=relax, max_iterations=iterations),
    any_float, any_float, st.one_of(st.sampled_from([0, -1, 1, 50]), st.integers(-5, 60)))


@CI
@given(any_curves, any_float, any_float, any_float, any_atmosphere, fan_params)
def test_fan_calculator_answers(curve, q, density, r_system, atm, params):
    answers(g.FanCalculator.pressure_at, curve, q, density)
    r = answers(g.FanCalculator.operating_point, curve, r_system, atm, params)
    if r is not None and r.converged:
        assert math.isfinite(r.q_m3min) and math.isfinite(r.pressure_pa)


@FEW
@given(any_networks(), st.sampled_from(["b0", "b1", "zz", ""]), any_curves, any_atmosphere,
       solver_params, fan_params)
def test_fan_in_network_answers(net, fan_id, curve, atm, solver, params):
    r = answers(g.FanCalculator.operating_point_in_network, net, fan_id, curve, atm, solver, params)
    if r is not None:
        if r.converged:
            assert math.isfinite(r.q_m3min) and math.isfinite(r.pressure_pa)
        if r.network is not None:
            assert_network_answer(r.network)


@CI
@given(any_float, any_int, enum_member(g.ActivityLevel), enum_member(g.ZoneType),
       enum_member(g.RegulatoryStandard), enum_member(g.GasType))
def test_small_functions_answer(value, decimals, level, zone, standard, gas):
    assert answers(g.safety_ceil, value) is not None
    assert answers(g.safety_ceil_decimals, value, decimals) is not None
    assert g.get_o2_consumption(level) > 0.0 and g.get_min_velocity(zone) > 0.0
    assert answers(g.gas_limits, standard)
    answers(g.lmp_for, standard, gas)


# ---------------------------------------------------------------------------
# 2. Monotonicity: more load never asks for less air

workers = st.integers(1, 5000)
site_altitude = st.one_of(amount(6000.0),
                          st.sampled_from([0.0, 1000.0, 1500.0, 3000.0, 3500.0, 4000.0, 4500.0,
                                           11000.0, 15000.0]))


@CI
@given(workers, workers, site_altitude, any_configs)
def test_personnel_flow_never_falls_with_more_workers(n1, n2, altitude, config):
    n1, n2 = sorted((n1, n2))
    low = g.calculate_personnel_flow(n1, altitude, config).q_personnel
    high = g.calculate_personnel_flow(n2, altitude, config).q_personnel
    assert low <= high


@CI
@given(workers, site_altitude, site_altitude,
       st.one_of(presets, valid_configs(non_decreasing_steps=True)))
def test_personnel_flow_never_falls_with_altitude(n, a1, a2, config):
    """Under presets (the Chilean one flat) and any configuration whose steps do not fall."""
    a1, a2 = sorted((a1, a2))
    assert (g.calculate_personnel_flow(n, a1, config).q_personnel
            <= g.calculate_personnel_flow(n, a2, config).q_personnel)


diesel_unit = st.tuples(
    finite(0.1, 3000.0), amount(1.0), amount(1.0), enum_member(g.EngineEmissionTier),
    st.booleans(), amount(30.0), amount(30.0))


def fleet_of(units, extra_hp=0.0):
    """A fleet of the given units; `extra_hp` is added to the first unit."""
    fleet = g.DieselFleet()
    for i, (hp, availability, utilization, tier, doc, co, nox) in enumerate(units):
        fleet.add_equipment(record(
            g.DieselEquipment, name=f"E{i}", horsepower=hp + (extra_hp if i == 0 else 0.0),
            availability=availability, utilization=utilization, emission_tier=tier, has_doc=doc,
            co_emission_factor=co, nox_emission_factor=nox))
    return fleet


@st.composite
def demand_inputs(draw):
    """A zone the governor accepts: each factor present or not, all inside its domain."""
    inp = g.VentilationInput()
    inp.zone_type = draw(enum_member(g.ZoneType))
    inp.atmospheric = atmosphere(draw(site_altitude), draw(st.sampled_from([0.0, 0.0, 95.0])),
                                 draw(finite(-10.0, 40.0)))
    inp.face_area_m2 = draw(finite(1.0, 40.0))
    inp.face_length_m = draw(finite(1.0, 500.0))
    if draw(st.booleans()):
        inp.personnel = record(g.PersonnelParams, num_workers=draw(workers),
                               activity=draw(enum_member(g.ActivityLevel)))
    units = draw(st.lists(diesel_unit, max_size=3))
    inp.diesel_fleet = fleet_of(units)
    inp.simultaneity_factor = draw(amount(1.0))
    if draw(st.booleans()):
        inp.blasting_params = record(
            g.BlastingParams, explosive_kg=draw(finite(0.1, 2000.0)),
            explosive_type=draw(enum_member(g.ExplosiveType)),
            gas_volume_per_kg=draw(st.sampled_from([0.0, 0.04, 0.1])),
            dilution_time_min=draw(finite(1.0, 60.0)),
            face_area_m2=draw(st.sampled_from([0.0, 12.0])),
            face_length_m=draw(st.sampled_from([0.0, 80.0, 150.0])),
            co_per_kg_liters=draw(st.sampled_from([0.0, 35.0])),
            nox_per_kg_liters=draw(st.sampled_from([0.0, 9.0])),
            target_co_ppm=draw(amount(50.0)), target_nox_ppm=draw(amount(10.0)),
            min_velocity_mps=draw(amount(1.0)))
    if draw(st.booleans()):
        inp.dust_params = record(
            g.DustParams, dust_generation_rate_mg_s=draw(amount(500.0)),
            silica_content_percent=draw(amount(100.0)),
            target_concentration_mg_m3=draw(finite(0.05, 10.0)),
            face_area_m2=draw(st.sampled_from([0.0, 10.0])), water_suppression=draw(st.booleans()),
            suppression_efficiency=draw(amount(0.99)))
    if draw(st.booleans()):
        inp.thermal_params = record(
            g.ThermalParams, virgin_rock_temp_c=draw(amount(60.0)),
            geothermal_gradient_c_per_100m=draw(amount(5.0)),
            depth_below_surface_m=draw(amount(1500.0)),
            auto_compression_c_per_100m=draw(amount(1.0)),
            heat_from_equipment_kw=draw(amount(2000.0)),
            heat_from_oxidation_kw=draw(amount(500.0)),
            target_effective_temp_c=draw(finite(20.0, 35.0)),
            face_area_m2=draw(st.sampled_from([0.0, 15.0])))
    if draw(st.booleans()):
        inp.duct_params = record(
            g.DuctParams, duct_type=draw(enum_member(g.DuctType)),
            quality=draw(enum_member(g.InstallationQuality)),
            duct_length_m=draw(amount(2000.0)), num_joints=draw(amount(200.0)))
    elif draw(st.booleans()):
        inp.leakage_factor = draw(amount(1.0))
    inp.safety_factor = draw(finite(0.5, 2.0))
    return inp, units


def demand(config, inp):
    r = g.VentilationGovernor(config).calculate_total_demand(inp)
    assert_demand_is_physical(r)
    return r


def assert_no_less_air(before, after):
    for name in ("q_personnel_m3min", "q_diesel_m3min", "q_blasting_m3min", "q_dust_m3min",
                 "q_thermal_m3min", "q_governing_m3min", "q_total_m3min"):
        assert getattr(before, name) <= getattr(after, name), name


more = amount(1e4)


@CI
@given(demand_inputs(), any_configs, st.integers(0, 5000), more, more, more, more, more)
def test_governor_never_asks_less_air_for_more_load(zone, config, extra_workers, extra_hp,
                                                     extra_kg, extra_dust, extra_heat_equipment,
                                                     extra_heat_oxidation):
    """Each load grows on its own; the zone's demand and every factor flow never fall."""
    inp, units = zone
    note(describe(inp))
    base = demand(config, inp)
    steps = []
    if inp.personnel is not None:
        steps.append(("personnel", "num_workers", inp.personnel.num_workers + extra_workers))
    if inp.blasting_params is not None:
        steps.append(("blasting_params", "explosive_kg",
                      inp.blasting_params.explosive_kg + extra_kg))
    if inp.dust_params is not None:
        steps.append(("dust_params", "dust_generation_rate_mg_s",
                      inp.dust_params.dust_generation_rate_mg_s + extra_dust))
    if inp.thermal_params is not None:
        steps.append(("thermal_params", "heat_from_equipment_kw",
                      inp.thermal_params.heat_from_equipment_kw + extra_heat_equipment))
        steps.append(("thermal_params", "heat_from_oxidation_kw",
                      inp.thermal_params.heat_from_oxidation_kw + extra_heat_oxidation))
    for record_name, field, value in steps:
        changed = g.VentilationInput()
        for name in dir(inp):  # a field-by-field copy, then one load grows
            if not name.startswith("_") and not callable(getattr(type(inp), name, None)):
                setattr(changed, name, getattr(inp, name))
        sub_record = getattr(changed, record_name)
        setattr(sub_record, field, value)
        setattr(changed, record_name, sub_record)
        assert_no_less_air(base, demand(config, changed))
    if units:
        changed = g.VentilationInput()
        for name in dir(inp):
            if not name.startswith("_") and not callable(getattr(type(inp), name, None)):
                setattr(changed, name, getattr(inp, name))
        changed.diesel_fleet = fleet_of(units, extra_hp)
        assert_no_less_air(base, demand(config, changed))


@CI
@given(demand_inputs(), st.one_of(presets, valid_configs(non_decreasing_steps=True)),
       site_altitude)
def test_governor_never_asks_less_air_higher_up(zone, config, altitude):
    """Same zone and configuration (steps that do not fall), only the altitude rises."""
    inp, _ = zone
    note(describe(inp))
    low = demand(config, inp)
    if altitude < inp.atmospheric.altitude_masl:
        return
    atm = inp.atmospheric
    atm.altitude_masl = altitude
    inp.atmospheric = atm
    assert_no_less_air(low, demand(config, inp))


@CI
@given(st.lists(diesel_unit, min_size=1, max_size=4), more, any_configs)
def test_diesel_flow_never_falls_with_more_horsepower(units, extra_hp, config):
    assert (g.calculate_diesel_flow(fleet_of(units), config).q_diesel
            <= g.calculate_diesel_flow(fleet_of(units, extra_hp), config).q_diesel)


@CI
@given(finite(1e-3, 1e4), more, enum_member(g.ExplosiveType),
       st.sampled_from([0.0, 0.04, 0.2]), finite(0.5, 120.0), any_configs)
def test_blasting_flow_never_falls_with_more_charge(kg, extra, kind, gas, minutes, config):
    def flow(charge):
        return g.calculate_blasting_flow(record(
            g.BlastingParams, explosive_kg=charge, explosive_type=kind, gas_volume_per_kg=gas,
            dilution_time_min=minutes), config).q_blasting
    assert flow(kg) <= flow(kg + extra)


@CI
@given(amount(1e4), more, finite(1e-3, 50.0), st.booleans(), amount(0.999999),
       any_configs)
def test_dust_flow_never_falls_with_more_dust(rate, extra, target, water, efficiency, config):
    def flow(r):
        return g.calculate_dust_flow(record(
            g.DustParams, dust_generation_rate_mg_s=r, target_concentration_mg_m3=target,
            water_suppression=water, suppression_efficiency=efficiency), config).q_dust
    assert flow(rate) <= flow(rate + extra)


@CI
@given(amount(1e4), more, amount(3000.0), amount(2.0), finite(1.0, 60.0),
       amount(50.0), site_atmosphere, any_configs)
def test_thermal_flow_never_falls_with_more_heat(heat, extra, depth, auto, target, area, atm,
                                                 config):
    def flow(h):
        return g.calculate_thermal_flow(record(
            g.ThermalParams, heat_from_equipment_kw=h, depth_below_surface_m=depth,
            auto_compression_c_per_100m=auto, target_effective_temp_c=target,
            face_area_m2=area), atm, config).q_thermal
    low = answers(flow, heat)
    if low is not None:  # a site below 0 m fails where the pressure is computed
        assert low <= flow(heat + extra)


# ---------------------------------------------------------------------------
# 3. Converged networks balance; fan operating points sit on both curves


def meshes_of(net):
    """The solver's meshes, rebuilt from the network: one per chord of the
    breadth-first tree grown from the smallest node name, as (index, sign)
    lists oriented along the chord."""
    branches = net.branches
    nodes = sorted({n for b in branches for n in (b.from_node, b.to_node)},
                   key=lambda n: n.encode())
    adjacency = {n: [] for n in nodes}
    for i, b in enumerate(branches):
        adjacency[b.from_node].append(i)
        adjacency[b.to_node].append(i)
    parent = {nodes[0]: (None, None)}
    depth = {nodes[0]: 0}
    queue = [nodes[0]]
    for node in queue:
        for i in adjacency[node]:
            b = branches[i]
            other = b.to_node if b.from_node == node else b.from_node
            if other not in parent:
                parent[other] = (node, i)
                depth[other] = depth[node] + 1
                queue.append(other)
    tree = {i for _, i in parent.values() if i is not None}
    meshes = []
    for c, chord in enumerate(branches):
        if c in tree:
            continue
        # Tree path from the chord's end back to its start: B ... A.
        a, b = chord.from_node, chord.to_node
        up_from_b, up_from_a = [b], [a]
        while depth[up_from_b[-1]] > depth[up_from_a[-1]]:
            up_from_b.append(parent[up_from_b[-1]][0])
        while depth[up_from_a[-1]] > depth[up_from_b[-1]]:
            up_from_a.append(parent[up_from_a[-1]][0])
        while up_from_a[-1] != up_from_b[-1]:
            up_from_b.append(parent[up_from_b[-1]][0])
            up_from_a.append(parent[up_from_a[-1]][0])
        path = up_from_b + up_from_a[-2::-1]
        mesh = [(c, 1.0)]
        for u, v in zip(path, path[1:]):
            child = v if parent.get(v, (None,))[0] == u else u
            t = parent[child][1]
            mesh.append((t, 1.0 if branches[t].from_node == u else -1.0))
        meshes.append(mesh)
    return meshes


def assert_balanced(net, result, tolerance_m3min):
    """Kirchhoff's laws on a converged balance.

    Flow: at every node, in equals out, to a thousandth of the tolerance: the
    corrections keep continuity exactly but round at the scale of the largest
    flow met on the way, which a Newton step on a tiny resistance can make
    far larger than the final flows.
    Pressure: in the last sweep every mesh correction was within the
    tolerance, so after its own step a mesh can have been moved again by at
    most M - 1 later corrections (M meshes) of at most `tol` each. A flow
    change of d on a branch moves its pressure by at most 2 R |q| d + R d^2;
    the square-law term matters where flows tend to zero, as in a network
    without fans, where the method converges only linearly. A factor 2 covers
    the drift of |q| over those steps.
    """
    assert result.converged
    q = [b.q_m3min / 60.0 for b in result.branches]
    r = [b.r_ns2m8 for b in result.branches]
    fan = [b.fan_pressure_pa for b in net.branches]
    assert all(math.isfinite(x) for x in q)
    tol = tolerance_m3min / 60.0
    rounding = 1e-3 * tol + 1e-12 * len(q) * (1.0 + max(abs(x) for x in q))
    balance = {}
    for b, flow in zip(net.branches, q):
        balance[b.from_node] = balance.get(b.from_node, 0.0) - flow
        balance[b.to_node] = balance.get(b.to_node, 0.0) + flow
    for node, net_flow in balance.items():
        assert abs(net_flow) <= rounding, (node, net_flow)
    meshes = meshes_of(net)
    assert len(meshes) == result.mesh_count
    for mesh in meshes:
        f = sum(abs(s * q[i]) * (r[i] * s * q[i]) - s * fan[i] for i, s in mesh)
        d = sum(2.0 * r[i] * abs(q[i]) for i, s in mesh)
        scale = sum(abs(r[i] * q[i] * q[i]) + fan[i] for i, s in mesh)
        step = len(meshes) * tol
        square = sum(r[i] for i, s in mesh) * step * step
        assert abs(f) <= 2.0 * (step * d + square) + 1e-9 * scale, (mesh, f, d)


resistance = finite(-6.0, 6.0).map(lambda e: 10.0 ** e)


@st.composite
def connected_networks(draw, max_nodes=6):
    """A closed network: a random tree on the nodes, then 1 to 5 chords."""
    n = draw(st.integers(2, max_nodes))
    nodes = ["superficie"] + [f"N{i}" for i in range(1, n)]
    ends = []
    for i in range(1, n):
        ends.append((nodes[i], nodes[draw(st.integers(0, i - 1))]))
    for _ in range(draw(st.integers(1, 5))):
        i, j = draw(st.lists(st.integers(0, n - 1), min_size=2, max_size=2, unique=True))
        ends.append((nodes[i], nodes[j]))
    ends = draw(st.permutations(ends))
    branches = []
    for k, (a, b) in enumerate(ends):
        if draw(st.booleans()):
            a, b = b, a
        branch = record(g.NetworkBranch, branch_id=f"R{k}", from_node=a, to_node=b,
                        fan_pressure_pa=draw(st.one_of(st.just(0.0), finite(1.0, 5000.0))),
                        q_initial_m3min=draw(st.one_of(st.just(0.0), finite(1.0, 1e4))))
        if draw(st.integers(0, 4)) == 0:
            branch.airway = record(g.AirwayParams, airway_id=f"R{k}",
                                   length_m=draw(finite(1.0, 2000.0)),
                                   perimeter_m=draw(finite(4.0, 20.0)),
                                   area_m2=draw(finite(1.0, 30.0)),
                                   lining=draw(enum_member(g.AirwayLining).filter(
                                       lambda x: x != g.AirwayLining.Manual)))
        else:
            branch.r_manual = draw(resistance)
        branches.append(branch)
    return record(g.NetworkDefinition, branches=branches)


tolerances = st.sampled_from([0.06, 0.6, 6.0])


@CI
@given(connected_networks(), site_atmosphere, tolerances)
def test_converged_networks_conserve_flow_and_close_meshes(net, atm, tolerance):
    note(describe(net))
    params = record(g.SolverParams, tolerance_m3min=tolerance, max_iterations=1000)
    result = g.NetworkSolver.solve(net, atm, params)
    assert_network_answer(result)
    if result.converged:
        assert_balanced(net, result, tolerance)


@st.composite
def fan_curves(draw):
    qs = sorted(draw(st.lists(finite(10.0, 5000.0), min_size=2, max_size=5, unique=True)))
    assume(all(b - a > 1e-3 for a, b in zip(qs, qs[1:])))
    points = [record(g.FanCurvePoint, q_m3min=q, pressure_pa=draw(amount(5000.0))) for q in qs]
    return record(g.FanCurve, fan_id="F", points=points,
                  rated_density_kg_m3=draw(finite(0.8, 1.4)))


def curve_slope_bound(curve, density_factor, r_system):
    """Largest |d(surplus)/dq| over the catalogue, in Pa per m3/min."""
    pts = curve.points
    slope = max(abs((b.pressure_pa - a.pressure_pa) / (b.q_m3min - a.q_m3min))
                for a, b in zip(pts, pts[1:]))
    return slope * density_factor + 2.0 * r_system * pts[-1].q_m3min / 3600.0


@CI
@given(fan_curves(), resistance, site_atmosphere)
def test_fan_operating_point_lies_on_both_curves(curve, r_system, atm):
    result = g.FanCalculator.operating_point(curve, r_system, atm)
    q = result.q_m3min
    rho = result.air_density_kg_m3
    first, last = curve.points[0].q_m3min, curve.points[-1].q_m3min

    def surplus(x):
        return g.FanCalculator.pressure_at(curve, x, rho) - r_system * ((x / 60.0) * (x / 60.0))
    if result.converged:
        assert result.in_curve_range and first <= q <= last
        # On the system curve exactly; on the fan curve within the bisection's
        # stop width of 1e-6 m3/min.
        assert result.pressure_pa == r_system * ((q / 60.0) * (q / 60.0))
        bound = 1e-6 * curve_slope_bound(curve, result.density_factor, r_system)
        assert abs(surplus(q)) <= bound + 1e-9 * result.pressure_pa
    else:
        assert (q, result.pressure_pa, result.in_curve_range) == (0.0, 0.0, False)
        # No stable crossing inside the catalogue: the surplus does not fall
        # from non-negative to negative between the two ends.
        assert not (surplus(first) >= 0.0 and surplus(last) < 0.0)


@FEW
@given(fan_curves(), resistance, resistance, site_atmosphere, tolerances)
def test_fan_in_network_lies_on_both_curves(curve, r1, r2, atm, tolerance):
    net = record(g.NetworkDefinition, branches=[
        record(g.NetworkBranch, branch_id="fan", from_node="superficie", to_node="X",
               r_manual=r1),
        record(g.NetworkBranch, branch_id="mine", from_node="X", to_node="superficie",
               r_manual=r2)])
    solver = record(g.SolverParams, tolerance_m3min=tolerance, max_iterations=1000)
    result = g.FanCalculator.operating_point_in_network(net, "fan", curve, atm, solver)
    if not result.converged:
        return
    network = result.network
    assert_balanced(net_with_fan(net, result.pressure_pa), network, tolerance)
    fan_branch = network.branches[0]
    # The system side: the balanced network carries the operating airflow at
    # the applied pressure.
    assert abs(fan_branch.q_m3min) == result.q_m3min
    assert fan_branch.fan_pressure_pa == result.pressure_pa
    # The fan side: within 1 Pa of the curve (the stop rule), unless the
    # airflow left the catalogue and the clamp holds the pressure.
    if result.in_curve_range:
        curve_pa = g.FanCalculator.pressure_at(curve, result.q_m3min, result.air_density_kg_m3)
        assert abs(curve_pa - result.pressure_pa) <= 1.0


def net_with_fan(net, pressure_pa):
    branches = net.branches
    branches[0].fan_pressure_pa = pressure_pa
    return record(g.NetworkDefinition, branches=branches)
