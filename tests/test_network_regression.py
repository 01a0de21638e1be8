"""The network solver's results stay bit for bit what they were.

NetworkSolver.solve runs on a few generated networks (mine layouts in input
order and shuffled with reversed branches, a run stopped by the iteration
limit, a meshed graph of airways with shock losses at altitude) and
FanCalculator.operating_point_in_network on one of them; every flow, the
iteration counts and the residuals are compared exactly with the values in
tests/data/network_regression.json (floats as float.hex). A faster solver
must give the same bits: reordering a sum, fusing a multiply-add, choosing
another spanning tree or another mesh order all show up here.

The stored values come from an x86-64 build (SSE2 arithmetic, no fused
multiply-add); other targets are skipped, since compilers may contract
a * b + c there.

Regenerate the file only for an intended change of the results:
    PYTHONPATH=<build dir>:python python3 tests/test_network_regression.py --write
"""

import json
import pathlib
import platform
import random
import sys

import pytest

import _galmor_core as g

DATA = pathlib.Path(__file__).resolve().parent / "data" / "network_regression.json"

pytestmark = pytest.mark.skipif(platform.machine().lower() not in ("x86_64", "amd64"),
                                reason="stored bits come from x86-64 arithmetic")


def _branch(branch_id, frm, to, r=0.0, fan=0.0, airway=None, q_initial=0.0):
    b = g.NetworkBranch()
    b.branch_id, b.from_node, b.to_node = branch_id, frm, to
    b.r_manual, b.fan_pressure_pa, b.q_initial_m3min = r, fan, q_initial
    if airway is not None:
        b.airway = airway
    return b


def _airway(airway_id, length, width, height, lining, singularities=()):
    a = g.AirwayParams()
    a.airway_id = airway_id
    a.length_m, a.area_m2, a.perimeter_m = length, width * height, 2.0 * (width + height)
    a.lining = lining
    a.singularities = list(singularities)
    return a


def mine(levels, columns, seed, fans=1, shuffle=False, reversed_fraction=0.0):
    """An intake shaft, three parallel drives per level joined by crosscuts
    (stopes into the last drive), ramps and internal raises between levels,
    a return raise and the main fan closing through 'superficie'."""
    rng = random.Random(seed)
    u = rng.uniform
    branches = []
    boosters = {1 + (f * levels) // fans % levels for f in range(1, fans)}

    def node(k, d, c):
        return f"N{k:02d}-D{d}-C{c:03d}"

    above = "superficie"
    for k in range(1, levels + 1):
        lv = f"N{k:02d}"
        branches.append(_branch(f"PA-{lv}", above, f"PA-{lv}", r=u(0.0004, 0.0012)))
        above = f"PA-{lv}"
        branches.append(_branch(f"AC-{lv}", above, node(k, 1, 0), airway=_airway(
            f"AC-{lv}", u(40, 80), 4.5, 4.2, g.AirwayLining.Shotcrete)))
        for d in (1, 2, 3):
            for c in range(columns):
                bid = f"{lv}-GA{d}-{c:03d}"
                branches.append(_branch(bid, node(k, d, c), node(k, d, c + 1), airway=_airway(
                    bid, u(30, 60), u(3.5, 4.5), u(3.5, 4.2), g.AirwayLining.UnlinedTypical)))
        for d in (1, 2):
            for c in range(columns + 1):
                bid = f"{lv}-XC{d}-{c:03d}"
                if d == 2:
                    branches.append(_branch(bid, node(k, d, c), node(k, d + 1, c),
                                            r=u(0.3, 3.0)))
                else:
                    branches.append(_branch(bid, node(k, d, c), node(k, d + 1, c), airway=_airway(
                        bid, u(15, 30), 4.0, 4.0, g.AirwayLining.UnlinedRough)))
        branches.append(_branch(f"RC-{lv}", node(k, 3, columns), f"RR-{lv}", r=u(0.005, 0.02),
                                fan=400.0 if k in boosters else 0.0))
        if k < levels:
            prev = node(k, 1, 0)
            for j in range(1, 5):
                nxt = node(k + 1, 1, 0) if j == 4 else f"RP-{lv}-{j}"
                branches.append(_branch(f"RP-{lv}-{j}", prev, nxt, r=u(0.003, 0.008)))
                prev = nxt
            for c in range(5, columns + 1, 5):
                branches.append(_branch(f"CH-{lv}-{c:03d}", node(k + 1, 3, c), node(k, 3, c),
                                        r=u(0.05, 0.3)))
    for k in range(levels, 0, -1):
        branches.append(_branch(f"RR-N{k:02d}", f"RR-N{k:02d}",
                                "RR-collar" if k == 1 else f"RR-N{k - 1:02d}",
                                r=u(0.0008, 0.002)))
    branches.append(_branch("VP-principal", "RR-collar", "superficie", r=0.0005, fan=2500.0))
    if reversed_fraction > 0.0:
        for b in branches:
            if b.fan_pressure_pa == 0.0 and rng.random() < reversed_fraction:
                b.from_node, b.to_node = b.to_node, b.from_node
    if shuffle:
        rng.shuffle(branches)
    net = g.NetworkDefinition()
    net.branches = branches
    return net


def meshed_airways(seed, nodes=60, extra=70):
    """A ring of drives with random crosscuts: airways of every lining kind,
    some with shock losses, a few starting flows on chords, one fan."""
    rng = random.Random(seed)
    linings = [g.AirwayLining(v) for v in range(12)]
    shocks = [
        [],
        [g.AirwaySingularity()],
        [g.AirwaySingularity(), g.AirwaySingularity()],
    ]
    shocks[1][0].type = g.SingularityType.Entrance
    shocks[2][0].type = g.SingularityType.Bend90
    shocks[2][0].shock_factor_x = 0.3
    shocks[2][1].type = g.SingularityType.Expansion
    shocks[2][1].area_ratio = 0.6
    pairs = [(k, (k + 1) % nodes) for k in range(nodes)]
    while len(pairs) < nodes + extra:
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        if a != b:
            pairs.append((a, b))
    branches = []
    for i, (a, b) in enumerate(pairs):
        bid = f"B{i:03d}"
        airway = _airway(bid, rng.uniform(20, 300), rng.uniform(2.5, 5.0), rng.uniform(2.5, 4.5),
                         rng.choice(linings), shocks[i % 3])
        branches.append(_branch(bid, f"n{a:02d}", f"n{b:02d}", airway=airway,
                                fan=900.0 if i == 0 else 0.0,
                                q_initial=rng.uniform(100, 900) if i % 7 == 3 else 0.0))
    net = g.NetworkDefinition()
    net.branches = branches
    return net


def solver_params(max_iterations, tolerance=0.6):
    p = g.SolverParams()
    p.tolerance_m3min, p.max_iterations = tolerance, max_iterations
    return p


def atmosphere(altitude=0.0, temperature=20.0):
    a = g.AtmosphericParams()
    a.altitude_masl, a.dry_bulb_temp_c = altitude, temperature
    return a


def fan_curve():
    c = g.FanCurve()
    c.fan_id = "VP-principal"
    points = []
    for q, p in ((20000.0, 2900.0), (32000.0, 3200.0), (44000.0, 2700.0), (56000.0, 1900.0),
                 (68000.0, 900.0)):
        pt = g.FanCurvePoint()
        pt.q_m3min, pt.pressure_pa = q, p
        points.append(pt)
    c.points = points
    return c


CASES = {
    "mine 4x12 in order, 2 fans": lambda: (mine(4, 12, seed=1, fans=2), atmosphere(),
                                           solver_params(20000)),
    "mine 6x20 shuffled, 3 fans": lambda: (mine(6, 20, seed=2, fans=3, shuffle=True,
                                                reversed_fraction=0.3), atmosphere(),
                                           solver_params(20000)),
    "mine 5x16 stopped at 100 iterations": lambda: (mine(5, 16, seed=3), atmosphere(),
                                                    solver_params(100)),
    "meshed airways at 3800 m, tight tolerance": lambda: (meshed_airways(seed=4),
                                                          atmosphere(3800.0, 12.0),
                                                          solver_params(20000, 0.01)),
}


def h(x):
    return float(x).hex()


def solve_record(name):
    net, atm, params = CASES[name]()
    r = g.NetworkSolver.solve(net, atm, params)
    return {"converged": r.converged, "iterations": r.iterations,
            "max_residual_m3min": h(r.max_residual_m3min),
            "mesh_count": r.mesh_count, "node_count": r.node_count,
            "q_m3min": [h(b.q_m3min) for b in r.branches]}


def fan_record():
    net, atm, params = CASES["mine 4x12 in order, 2 fans"]()
    r = g.FanCalculator.operating_point_in_network(net, "VP-principal", fan_curve(), atm, params)
    return {"converged": r.converged, "iterations": r.iterations, "q_m3min": h(r.q_m3min),
            "pressure_pa": h(r.pressure_pa),
            "network_q_m3min": [h(b.q_m3min) for b in r.network.branches]}


def current():
    return {"solve": {name: solve_record(name) for name in CASES}, "fan": fan_record()}


@pytest.fixture(scope="module")
def stored():
    return json.loads(DATA.read_text())


def _flow_differences(expected, got):
    diffs = [(i, e, o) for i, (e, o) in enumerate(zip(expected, got)) if e != o]
    first = ", ".join(f"#{i} {float.fromhex(e)!r} -> {float.fromhex(o)!r}"
                      for i, e, o in diffs[:3])
    return f"{len(diffs)} of {len(expected)} flows differ, first: {first}"


@pytest.mark.parametrize("name", list(CASES))
def test_solver_flows_are_unchanged(stored, name):
    expected, got = stored["solve"][name], solve_record(name)
    assert len(got["q_m3min"]) == len(expected["q_m3min"])
    assert got["q_m3min"] == expected["q_m3min"], _flow_differences(expected["q_m3min"],
                                                                    got["q_m3min"])
    assert {k: v for k, v in got.items() if k != "q_m3min"} == {
        k: v for k, v in expected.items() if k != "q_m3min"}


def test_fan_operating_point_in_network_is_unchanged(stored):
    expected, got = stored["fan"], fan_record()
    assert got["network_q_m3min"] == expected["network_q_m3min"], _flow_differences(
        expected["network_q_m3min"], got["network_q_m3min"])
    assert {k: v for k, v in got.items() if k != "network_q_m3min"} == {
        k: v for k, v in expected.items() if k != "network_q_m3min"}


def test_stored_cases_cover_what_they_claim(stored):
    # Guards on the data: converged and stopped runs, an operating point found
    # after several fixed-point steps.
    runs = stored["solve"]
    assert runs["mine 5x16 stopped at 100 iterations"]["converged"] is False
    assert all(runs[name]["converged"] for name in CASES if "stopped" not in name)
    assert stored["fan"]["converged"] and stored["fan"]["iterations"] > 2


if __name__ == "__main__":
    if sys.argv[1:] != ["--write"]:
        sys.exit(__doc__)
    DATA.parent.mkdir(parents=True, exist_ok=True)
    DATA.write_text(json.dumps(current(), indent=0) + "\n")
    print(f"wrote {DATA}")
