"""Cost of a call into the extension, against the cheapest call and against
plain Python.

Times, in one process and one run:
  - the floor: `safety_ceil`, the cheapest module-level function (one double
    in, one double out);
  - each bound calculation on realistic inputs: the simple personnel form,
    dust, thermal, `AtkinsonCalculator.calculate`, the governor on a full
    zone (personnel, a 6-unit diesel fleet, blasting, dust, thermal and a duct
    system), `CoverageCalculator.analyze_survey` on a 50-zone survey and
    `DuctSizingCalculator.calculate_full`;
  - the same calculations written in plain Python (benchmarks/reference.py)
    on the same inputs.
Each time is the best of R rounds x N repetitions of a timed loop of many
calls (through timeit, garbage collector paused as timeit does), divided by
the number of calls. The clock is the thread's CPU time (time.thread_time_ns) by
default: on a shared machine a wall-clock loop also counts the time the
process waits for a core, and its best of N drifts with the load; --clock
wall uses time.perf_counter_ns, the same figures on an idle machine. Before
timing, every twin result is compared with the module's result field by
field, floats bit for bit, and any difference is printed.

Run from the repository root, with the extension and the package on the path:
    PYTHONPATH=build/<dir>:python python3 benchmarks/call_cost.py
Options: --rounds R (default 3) and --repeat N (default 31): each figure is
the best of R rounds over all the calls of N timed loops each; --min-time S
(seconds per timed loop, default 0.005); --clock cpu|wall; --check (only the
cross-check); --json FILE (also write the figures).
"""

from __future__ import annotations

import argparse
import enum
import json
import math
import os
import pathlib
import platform
import sys
import timeit
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import reference as R  # noqa: E402

import _galmor_core as g  # noqa: E402

# ---------------------------------------------------------------------------
# Inputs, written once as plain-Python records and converted for the module.


def twin_config(native):
    return R.RegulatoryConfig(
        R.RegulatoryStandard(native.standard.value), native.min_flow_per_person,
        native.altitude_threshold_1, native.flow_above_threshold_1, native.altitude_threshold_2,
        native.flow_above_threshold_2, native.altitude_threshold_3, native.flow_above_threshold_3,
        native.diesel_hp_factor, native.max_dilution_time, native.default_gas_volume_per_kg,
        native.default_leakage_factor)


def to_native(obj):
    """The module's record with the same field values as a reference record."""
    if obj is None or isinstance(obj, (bool, str, float)):
        return obj
    if isinstance(obj, enum.IntEnum):
        return getattr(g, type(obj).__name__)(int(obj))
    if isinstance(obj, int):
        return obj
    if isinstance(obj, list):
        return [to_native(item) for item in obj]
    native = getattr(g, type(obj).__name__)()
    for name in obj.__slots__:
        value = getattr(obj, name)
        if name == "diesel_fleet" and value is not None:
            fleet = g.DieselFleet()
            for unit in value:
                fleet.add_equipment(to_native(unit))
            value = fleet
        else:
            value = to_native(value)
        setattr(native, name, value)
    return native


def site():
    return R.AtmosphericParams(altitude_masl=4200.0, dry_bulb_temp_c=18.0)


FLEET = (
    # name, HP, availability, utilization, tier, DOC
    ("SC-01 scooptram 6 yd3", 275.0, 0.90, 0.75, R.EngineEmissionTier.Tier3, True),
    ("SC-02 scooptram 4 yd3", 185.0, 0.88, 0.70, R.EngineEmissionTier.Tier3, False),
    ("DU-01 dumper 30 t", 400.0, 0.85, 0.80, R.EngineEmissionTier.Tier4_Final, True),
    ("JU-01 jumbo 2 brazos", 120.0, 0.92, 0.45, R.EngineEmissionTier.Tier2, False),
    ("EM-01 empernador", 110.0, 0.90, 0.40, R.EngineEmissionTier.Tier0_Unregulated, False),
    ("CA-01 camioneta", 150.0, 0.95, 0.30, R.EngineEmissionTier.Tier4_Interim, True),
)


def fleet(units):
    return [R.DieselEquipment(name=n, horsepower=hp, availability=a, utilization=u,
                              emission_tier=tier, has_doc=doc)
            for n, hp, a, u, tier, doc in units]


def full_zone():
    inp = R.VentilationInput()
    inp.zone_type = R.ZoneType.DevelopmentFace
    inp.atmospheric = site()
    inp.face_area_m2 = 16.0
    inp.face_length_m = 250.0
    inp.personnel = R.PersonnelParams(num_workers=25, activity=R.ActivityLevel.Heavy)
    inp.diesel_fleet = fleet(FLEET)
    inp.simultaneity_factor = 0.8
    inp.blasting_params = R.BlastingParams(explosive_kg=185.0,
                                           explosive_type=R.ExplosiveType.Emulsion,
                                           dilution_time_min=30.0)
    inp.dust_params = R.DustParams(dust_generation_rate_mg_s=45.0, silica_content_percent=8.0)
    inp.thermal_params = R.ThermalParams(depth_below_surface_m=800.0, heat_from_equipment_kw=120.0,
                                         heat_from_oxidation_kw=15.0)
    inp.duct_params = R.DuctParams(duct_type=R.DuctType.FlexiblePVC,
                                   quality=R.InstallationQuality.Good, duct_diameter_m=0.9,
                                   duct_length_m=600.0, num_joints=30.0)
    inp.safety_factor = 1.1
    inp.notes = "Frente de avance Nv 4200, rampa negativa"
    return inp


def survey(config, zone_count=50):
    """A survey of development faces, stopes and ramps of varied make-up. The
    measured air runs from 80 % to 160 % of each zone's demand (deficits, near
    misses, covered and over-ventilated zones); half the zones are measured
    directly, half at three gauging stations, some outside the legal velocity
    range."""
    kinds = (R.ZoneType.DevelopmentFace, R.ZoneType.Stope, R.ZoneType.Ramp)
    governor = R.VentilationGovernor(config)
    zones = []
    for i in range(zone_count):
        inp = R.VentilationInput()
        inp.zone_type = kinds[i % 3]
        inp.atmospheric = R.AtmosphericParams(altitude_masl=3800.0 + 17.0 * i,
                                              dry_bulb_temp_c=14.0 + (i % 7))
        inp.face_area_m2 = 12.0 + (i % 5)
        inp.face_length_m = 80.0 + 9.0 * i
        inp.personnel = R.PersonnelParams(num_workers=4 + i % 17,
                                          activity=R.ActivityLevel(1 + i % 4))
        inp.diesel_fleet = fleet(FLEET[i % 4: i % 4 + 1 + i % 3])
        if i % 3 == 0:
            inp.blasting_params = R.BlastingParams(explosive_kg=40.0 + 2.0 * i,
                                                   explosive_type=R.ExplosiveType(i % 3),
                                                   dilution_time_min=25.0 + i % 15)
        if i % 2 == 0:
            inp.dust_params = R.DustParams(dust_generation_rate_mg_s=20.0 + i,
                                           silica_content_percent=float(i % 4 * 3))
        if i % 5 == 0:
            inp.thermal_params = R.ThermalParams(depth_below_surface_m=300.0 + 20.0 * i,
                                                 heat_from_equipment_kw=60.0 + i,
                                                 heat_from_oxidation_kw=5.0)
        if inp.zone_type == R.ZoneType.DevelopmentFace:
            inp.duct_params = R.DuctParams(duct_length_m=200.0 + 10.0 * i, num_joints=10.0 + i)
        else:
            inp.leakage_factor = 0.1
        measured = governor.calculate_total_demand(inp).q_total_m3min * (0.8 + (i % 9) * 0.1)
        measurement = R.ZoneMeasurement(zone_name=f"medicion {i}")
        if i % 2 == 0:
            measurement.q_measured_m3min = round(measured, 1)
        else:
            measurement.stations = [
                R.AirflowStation(f"E{i}-{k}", area, round(share * measured / (area * 60.0), 2))
                for k, (area, share) in enumerate(((14.0, 0.5), (12.0, 0.3), (10.0, 0.2)))]
        zones.append(R.ZoneSurvey(zone_name=f"Zona {i:02d} Nv {3800 + 17 * i}", input=inp,
                                  measurement=measurement))
    return zones


def airway():
    return R.AirwayParams(
        airway_id="RP-4200-07", length_m=320.0, perimeter_m=2.0 * (4.5 + 4.2), area_m2=4.5 * 4.2,
        lining=R.AirwayLining.UnlinedTypical,
        singularities=[R.AirwaySingularity(type=R.SingularityType.Entrance),
                       R.AirwaySingularity(type=R.SingularityType.Bend90, shock_factor_x=0.25),
                       R.AirwaySingularity(type=R.SingularityType.Exit)])


def duct_sizing():
    params = R.DuctSizingParams(
        q_m3min=600.0, length_m=600.0, duct_lining=R.AirwayLining.DuctFlexibleSpiral,
        singularities=[R.AirwaySingularity(type=R.SingularityType.Entrance),
                       R.AirwaySingularity(type=R.SingularityType.Exit),
                       R.AirwaySingularity(type=R.SingularityType.Bend90, shock_factor_x=0.35)],
        available_pressure_pa=3000.0)
    economics = R.EconomicParams(energy_cost_per_kwh=0.12, duct_cost_per_m_per_m_diam=45.0,
                                 operating_hours=6000.0, fan_efficiency=0.7)
    return params, economics


# ---------------------------------------------------------------------------
# The cases: (label, native callable, native args, twin callable, twin args).


def cases():
    cfg = g.RegulatoryConfig.peru()
    tcfg = twin_config(cfg)
    governor, tgovernor = g.VentilationGovernor(cfg), R.VentilationGovernor(tcfg)
    atm = site()
    dust = R.DustParams(dust_generation_rate_mg_s=45.0, silica_content_percent=8.0,
                        face_area_m2=16.0)
    thermal = R.ThermalParams(depth_below_surface_m=800.0, heat_from_equipment_kw=120.0,
                              heat_from_oxidation_kw=15.0, face_area_m2=16.0)
    zone = full_zone()
    zones = survey(tcfg)
    duct, economics = duct_sizing()
    way = airway()
    return [
        ("safety_ceil (floor)", g.safety_ceil, (1234.56,), R.safety_ceil, (1234.56,)),
        ("calculate_personnel_flow", g.calculate_personnel_flow, (25, 4200.0, cfg),
         R.calculate_personnel_flow, (25, 4200.0, tcfg)),
        ("calculate_dust_flow", g.calculate_dust_flow, (to_native(dust), cfg),
         R.calculate_dust_flow, (dust, tcfg)),
        ("calculate_thermal_flow", g.calculate_thermal_flow,
         (to_native(thermal), to_native(atm), cfg), R.calculate_thermal_flow, (thermal, atm, tcfg)),
        ("AtkinsonCalculator.calculate", g.AtkinsonCalculator.calculate,
         (to_native(way), to_native(atm), 2400.0), R.calculate_airway, (way, atm, 2400.0)),
        ("VentilationGovernor.calculate_total_demand (full zone)",
         governor.calculate_total_demand, (to_native(zone),), tgovernor.calculate_total_demand,
         (zone,)),
        ("CoverageCalculator.analyze_survey (50 zones)", g.CoverageCalculator.analyze_survey,
         (to_native(zones), cfg), R.analyze_survey, (zones, tcfg)),
        ("DuctSizingCalculator.calculate_full", g.DuctSizingCalculator.calculate_full,
         (to_native(duct), to_native(atm), to_native(economics)), R.calculate_duct_full,
         (duct, atm, economics)),
    ]


# ---------------------------------------------------------------------------
# Cross-check of the twins against the module.


def compare(native, twin, path, diffs):
    if twin is None or native is None:
        if not (twin is None and native is None):
            diffs.append(f"{path}: module {native!r}, twin {twin!r}")
    elif isinstance(twin, enum.IntEnum):
        if native.value != int(twin):
            diffs.append(f"{path}: module {native!r}, twin {twin!r}")
    elif isinstance(twin, bool) or isinstance(twin, str):
        if native != twin:
            diffs.append(f"{path}: module {native!r}, twin {twin!r}")
    elif isinstance(twin, (int, float)):
        if float(native).hex() != float(twin).hex():
            diffs.append(f"{path}: module {float(native).hex()} ({native!r}), "
                         f"twin {float(twin).hex()} ({twin!r})")
    elif isinstance(twin, list):
        if len(native) != len(twin):
            diffs.append(f"{path}: module {len(native)} items, twin {len(twin)}")
        for k, (a, b) in enumerate(zip(native, twin)):
            compare(a, b, f"{path}[{k}]", diffs)
    else:
        for name in twin.__slots__:
            compare(getattr(native, name), getattr(twin, name), f"{path}.{name}", diffs)
    return diffs


def check(all_cases):
    differences = 0
    for label, f, args, twin, twin_args in all_cases:
        diffs = compare(f(*args), twin(*twin_args), "result", [])
        differences += len(diffs)
        for line in diffs[:20]:
            print(f"DIFFERENCE {label}: {line}")
    return differences


# ---------------------------------------------------------------------------
# Timing.


CLOCKS = {"cpu": time.thread_time_ns, "wall": time.perf_counter_ns}


def per_call_ns(f, args, repeat, min_time, clock):
    names = [f"a{i}" for i in range(len(args))]
    namespace = dict(zip(names, args), f=f)
    timer = timeit.Timer(f"f({', '.join(names)})", globals=namespace, timer=CLOCKS[clock])
    number = 1
    while timer.timeit(number) < min_time * 1e9:
        number *= 2
    return min(timer.repeat(repeat, number)) / number, number


def fmt_ns(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} us"
    return f"{ns:.0f} ns"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=31)
    parser.add_argument("--min-time", type=float, default=0.005)
    parser.add_argument("--clock", choices=sorted(CLOCKS), default="cpu")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--check", action="store_true", help="only compare twins and module")
    parser.add_argument("--json", type=pathlib.Path)
    args = parser.parse_args()

    all_cases = cases()
    differences = check(all_cases)
    print(f"# cross-check: {differences} difference(s) between the plain-Python twins and "
          "the module")
    if args.check:
        return 1 if differences else 0

    # Rounds over all the calls, keeping each call's best: a slow spell of a
    # shared machine then spoils a round, not a call's figure.
    rows = [{"call": label, "module_ns": math.inf, "python_ns": math.inf}
            for label, *_ in all_cases]
    for round_number in range(args.rounds):
        for row, (label, f, fargs, twin, twin_args) in zip(rows, all_cases):
            native_ns, _ = per_call_ns(f, fargs, args.repeat, args.min_time, args.clock)
            twin_ns, _ = per_call_ns(twin, twin_args, args.repeat, args.min_time, args.clock)
            row["module_ns"] = min(row["module_ns"], native_ns)
            row["python_ns"] = min(row["python_ns"], twin_ns)
        print(f"  round {round_number + 1} of {args.rounds}", file=sys.stderr)
    floor = rows[0]["module_ns"]
    print(f"# {platform.machine()}, {os.cpu_count()} CPU, {platform.system()} "
          f"{platform.release()}, Python {platform.python_version()}; {args.clock} clock, best "
          f"of {args.rounds} rounds x {args.repeat} loops of >= {args.min_time} s each")
    print("| call | module | x floor | plain Python | Python / module |")
    print("|---|---|---|---|---|")
    for row in rows:
        print(f"| {row['call']} | {fmt_ns(row['module_ns'])} | {row['module_ns'] / floor:.1f} | "
              f"{fmt_ns(row['python_ns'])} | {row['python_ns'] / row['module_ns']:.1f} |")
    governor = next(r for r in rows if r["call"].startswith("VentilationGovernor"))
    slowest = min(rows[1:], key=lambda r: r["python_ns"] / r["module_ns"])
    print()
    print(f"full-zone governor: {governor['module_ns'] / floor:.1f} x floor (target <= 30); "
          f"smallest plain-Python ratio: {slowest['python_ns'] / slowest['module_ns']:.1f} "
          f"({slowest['call']}; target >= 20)")
    if args.json:
        args.json.write_text(json.dumps({"floor_ns": floor, "rows": rows}, indent=1))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
