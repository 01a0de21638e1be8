"""An auxiliary fan and its leaky duct in the mine network: the leakage of the duct's
description reproduced at any airflow, Kirchhoff's laws around the duct and the heading,
the recirculation warning, the zone checked at the duct outlet, and the refusals."""

import math
import re

import pytest

import galmor as g
from galmor import cumplimiento as cu


def record(cls, **fields):
    r = cls()
    for name, value in fields.items():
        setattr(r, name, value)
    return r


def branch(branch_id, start, end, r=0.0, **fields):
    return record(g.NetworkBranch, branch_id=branch_id, from_node=start, to_node=end,
                  r_manual=r, **fields)


AUX_FAN = record(g.FanCurve, fan_id="VA-30", points=[
    record(g.FanCurvePoint, q_m3min=q, pressure_pa=p)
    for q, p in [(100, 3000), (400, 2600), (700, 1800), (1000, 600)]])
DUCT = record(g.DuctParams, duct_type=g.DuctType.FlexiblePVC, duct_diameter_m=0.6,
              duct_length_m=200.0, num_joints=10)
HEADING = record(g.AirwayParams, length_m=200.0, area_m2=16.0, perimeter_m=16.0,
                 lining=g.AirwayLining.UnlinedTypical)
ATM = g.AtmosphericParams()
PERU = g.RegulatoryConfig.peru()


def mine(main_fan_pa=800.0, heading_r=None, **aux_fields):
    """A main fan pushes air past the mouth M of a blind heading F->M; the auxiliary fan at
    the end U of the intake blows through the duct to the face F."""
    heading = (branch("frente", "F", "M", heading_r, kind=g.BranchKind.WorkingPlace)
               if heading_r else
               branch("frente", "F", "M", airway=HEADING, kind=g.BranchKind.WorkingPlace))
    aux = dict(aux_id="VA-1", intake_branch="entrada", heading_branch="frente",
               fan_curve=AUX_FAN, duct=DUCT)
    aux.update(aux_fields)
    return record(g.NetworkDefinition, branches=[
        branch("entrada", "superficie", "U", 0.02, fan_pressure_pa=main_fan_pa),
        branch("galeria", "U", "M", 0.005),
        heading,
        branch("salida", "M", "superficie", 0.02),
    ], auxiliaries=[record(g.AuxiliaryVentilation, **aux)])


def by_id(result):
    return {b.branch_id: b for b in result.branches}


def test_the_duct_loses_the_leakage_of_its_description_at_any_airflow():
    # The governor's leakage model for the same duct, independent of the network.
    face = record(g.VentilationInput, zone_type=g.ZoneType.DevelopmentFace, face_area_m2=16.0,
                  face_length_m=200.0, personnel=record(g.PersonnelParams, num_workers=10),
                  duct_params=DUCT)
    factor = g.VentilationGovernor(PERU).calculate_total_demand(face).leakage.total_leakage_factor
    # The leaks discharge into the heading, whose pressure falls toward its mouth with the
    # air coming back; a heading of negligible resistance or a long rough one alike.
    for speed, heading_r in ((0.6, None), (1.0, 1e-9), (1.3, None), (1.0, 0.5)):
        result = g.MineSimulator.simulate(
            mine(heading_r=heading_r, fan_speed_ratio=speed), ATM, PERU)
        aux = result.auxiliaries[0]
        assert aux.leakage_factor == pytest.approx(factor, rel=1e-12)
        assert aux.q_fan_m3min / aux.q_outlet_m3min == pytest.approx(1.0 + factor, rel=1e-6)
        assert aux.q_leakage_m3min == pytest.approx(aux.q_fan_m3min - aux.q_outlet_m3min)


def test_kirchhoff_around_the_duct_and_the_heading():
    result = g.MineSimulator.simulate(mine(), ATM, PERU)
    assert result.converged
    b = by_id(result)
    aux = result.auxiliaries[0]
    duct = [b["VA-1/ventilador"]] + [b[f"VA-1/ducto-{k}"] for k in range(2, 10)] + [b["VA-1"]]
    leaks = [b[f"VA-1/fuga-{k}"] for k in range(1, 10)]
    heading = [b["frente"]] + [b[f"frente/{k}"] for k in range(2, 11)]
    # Continuity: each leak is the difference of the duct pieces around it, and the heading
    # beside each piece carries what the duct delivered beyond it.
    for k in range(9):
        assert duct[k].q_m3min - duct[k + 1].q_m3min == pytest.approx(leaks[k].q_m3min, abs=1e-6)
        assert heading[k].q_m3min == pytest.approx(duct[k].q_m3min, abs=1e-6)
    assert heading[9].q_m3min == pytest.approx(aux.q_outlet_m3min, abs=1e-6)
    # All the fan's air comes back out of the heading's mouth.
    assert b["frente"].q_m3min == pytest.approx(aux.q_fan_m3min, abs=1e-6)
    # The pieces add up to the whole duct's friction resistance (Atkinson), and the heading's
    # pieces to the heading's.
    whole = record(g.AirwayParams, length_m=200.0, area_m2=math.pi * 0.36 / 4,
                   perimeter_m=math.pi * 0.6, lining=g.AirwayLining.DuctFlexibleSpiral)
    r_duct = g.AtkinsonCalculator.calculate_resistance(whole, ATM).r_friction
    assert sum(p.r_ns2m8 for p in duct) == pytest.approx(r_duct, rel=1e-9)
    r_heading = g.AtkinsonCalculator.calculate_resistance(HEADING, ATM).r_total
    assert sum(p.r_ns2m8 for p in heading) == pytest.approx(r_heading, rel=1e-9)
    # The mesh fan -> duct -> face -> heading -> mouth -> back along the drift to U.
    drops = sum(p.pressure_drop_pa for p in duct) + sum(p.pressure_drop_pa for p in heading)
    assert aux.fan_pressure_pa == pytest.approx(drops - b["galeria"].pressure_drop_pa, abs=1e-3)
    # The fan runs on its curve.
    qs = [p.q_m3min for p in AUX_FAN.points]
    ps = [p.pressure_pa for p in AUX_FAN.points]
    k = next(i for i in range(len(qs) - 1) if qs[i] <= aux.q_fan_m3min <= qs[i + 1])
    on_curve = ps[k] + (ps[k + 1] - ps[k]) * (aux.q_fan_m3min - qs[k]) / (qs[k + 1] - qs[k])
    assert aux.fan_pressure_pa == pytest.approx(on_curve * ATM_DENSITY_RATIO(result), rel=1e-6)
    assert aux.warnings == [] and result.recirculation == []
    assert aux.q_intake_m3min == pytest.approx(b["entrada"].q_m3min)


def ATM_DENSITY_RATIO(result):
    """The fan's catalogue pressure scales with the air density over its rated 1.2 kg/m3."""
    fan = next(f for f in result.fans if f.branch_id == "VA-1/ventilador")
    return fan.air_density_kg_m3 / AUX_FAN.rated_density_kg_m3


@pytest.mark.parametrize("nodes, heading_c, elevations", [
    # Face at 30 C, mouth at 10 C: the node k of 10 from the mouth is at 10 + 2k C.
    ({"F": 30.0, "M": 10.0}, None, None),
    # Only the heading's own temperature: every inner node takes it.
    ({}, 24.0, None),
    # A heading rising 60 m to a warm face, 300 m under the collar.
    ({"F": 30.0, "M": 10.0}, None, {"superficie": 4300.0, "U": 4000.0, "M": 4000.0,
                                     "F": 4060.0}),
    # The heading's own temperature rules its air over its ends': the duct's too.
    ({"F": 10.0, "M": 0.0}, 40.0, {"superficie": 4300.0, "U": 4000.0, "M": 4000.0,
                                   "F": 4300.0}),
])
def test_the_duct_breathes_the_heading_air(nodes, heading_c, elevations):
    net = mine()
    names = set(nodes) | set(elevations or {})
    net.nodes = [record(g.NetworkNode, name=n, temperature_c=nodes.get(n),
                        elevation_m=(elevations or {}).get(n)) for n in sorted(names)]
    if heading_c is not None:
        branches = net.branches
        branches[2].temperature_c = heading_c
        net.branches = branches
    result = g.MineSimulator.simulate(net, ATM, PERU)
    assert result.converged
    b = by_id(result)
    # Level, at the site's pressure, the density of each inner duct piece (between the
    # generated nodes k-1 and k) is the ideal gas's at its mean temperature:
    # rho = rho_site (273.15 + T_site) / (273.15 + T).
    if elevations is None:
        site = g.calculate_density_kg_m3(ATM.altitude_masl, ATM.dry_bulb_temp_c)
        for k in range(2, 10):
            t = heading_c if heading_c is not None else 10.0 + 2.0 * (k - 0.5)
            assert b[f"VA-1/ducto-{k}"].air_density_kg_m3 == pytest.approx(
                site * (273.15 + ATM.dry_bulb_temp_c) / (273.15 + t), rel=1e-9), k
    # In the mine's own air the duct still loses the leakage of its description.
    aux = result.auxiliaries[0]
    assert aux.q_fan_m3min / aux.q_outlet_m3min == pytest.approx(1.0 + aux.leakage_factor,
                                                                 rel=1e-6)


def test_a_fan_drawing_more_than_its_intake_brings_recirculates():
    result = g.MineSimulator.simulate(mine(main_fan_pa=0.05), ATM, PERU)
    aux = result.auxiliaries[0]
    assert aux.q_intake_m3min < aux.q_fan_m3min
    assert aux.warnings[0].startswith(
        "Ventilador auxiliar 'VA-1': la galeria de admision 'entrada' le trae ")
    assert "Thorncale 2009, cap. 4" in aux.warnings[0] and aux.warnings[0] in result.warnings
    # The return air goes back along the drift to the fan: a closed loop of air.
    loop = result.recirculation[0]
    assert "galeria" in loop and "VA-1/ventilador" in loop and "VA-1" in loop


def test_a_zone_at_the_duct_outlet_is_held_to_its_face_airflow():
    face = record(g.VentilationInput, zone_type=g.ZoneType.DevelopmentFace, face_area_m2=16.0,
                  face_length_m=200.0, personnel=record(g.PersonnelParams, num_workers=40),
                  duct_params=DUCT)
    demand = g.VentilationGovernor(PERU).calculate_total_demand(face)
    r = cu.evaluate(mine(), ATM, PERU, [cu.Zone("Frente 1", face, ["VA-1"])])
    row = r.zones[0]
    assert row.at_duct_outlet
    # Not the fan airflow with the duct's leakage: the network's duct loses it already.
    assert row.q_governor_m3min == math.ceil(demand.leakage.base_flow) < demand.q_total_m3min
    assert row.q_simulated_m3min == pytest.approx(r.simulation.auxiliaries[0].q_outlet_m3min)
    # The duct is not a working; the heading beside the face is: 20 m/min over its 16 m2.
    assert r.simulation.auxiliaries[0].face_branch_id == "frente/10"
    assert row.q_velocity_min_m3min == pytest.approx(20.0 * 16.0)
    # A heading given as a measured resistance has no section: the face's 16 m2 stand in,
    # beside the exempt duct.
    measured = cu.evaluate(mine(heading_r=0.5), ATM, PERU, [cu.Zone("Frente 1", face, ["VA-1"])])
    assert measured.zones[0].q_velocity_min_m3min == pytest.approx(20.0 * 16.0)


@pytest.mark.parametrize("change, message", [
    (dict(intake_branch="no-existe"), "la galeria de admision 'no-existe' (intake_branch) no existe"),
    (dict(heading_branch="no-existe"), "la labor 'no-existe' (heading_branch) no existe"),
    (dict(intake_branch="frente"), "debe llegar al ventilador fuera de la labor"),
    (dict(segments=1), "segments"),
    (dict(aux_id="galeria"), "el ramal 'galeria' que necesita ya existe"),
    (dict(aux_id=""), "no tiene aux_id"),
])
def test_auxiliary_systems_that_do_not_fit_the_network_are_refused(change, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        g.MineSimulator(mine(**change), ATM, PERU)


def test_the_balance_solvers_leave_auxiliary_systems_to_the_simulator():
    network = mine(heading_r=0.5)
    branches = network.branches
    branches[2].kind = g.BranchKind.Unspecified
    network.branches = branches
    with pytest.raises(ValueError, match="el campo 'auxiliaries' pertenece al simulador de mina"):
        g.NetworkSolver.solve_newton(network, ATM)
