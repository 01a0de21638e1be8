"""Coverage of the air demand: per zone and for the mine."""

import pytest

import _galmor_core as g

ZONE_COVERAGE = (
    "DS 024-2016-EM (mod. DS 023-2017-EM), Art. 252 lit. g - cobertura de la demanda de aire "
    "por labor"
)


def measured(q=None, stations=(), name="A"):
    m = g.ZoneMeasurement()
    m.zone_name = name
    m.q_measured_m3min = q
    m.stations = [station(*s) for s in stations]
    return m


def station(area, velocity, sid="E1"):
    s = g.AirflowStation()
    s.station_id, s.area_m2, s.velocity_mps = sid, area, velocity
    return s


def test_direct_deficit():
    z = g.CoverageCalculator.compare_zone(1000.0, measured(857.143))
    assert z.zone_name == "A"
    assert z.coverage_ratio == 857.143 / 1000.0
    assert not z.compliant and not z.near_deficit_warning
    assert z.deficit_m3min == 143.0
    assert z.demand is None and z.stations == []
    assert z.regulation_ref == ZONE_COVERAGE


@pytest.mark.parametrize(
    "q_measured, compliant, near, over",
    [(1000.0, True, True, False), (1600.0, True, False, True), (1100.0, True, False, False)],
)
def test_flags(q_measured, compliant, near, over):
    z = g.CoverageCalculator.compare_zone(1000.0, measured(q_measured))
    assert (z.compliant, z.near_deficit_warning, z.overventilated) == (compliant, near, over)
    assert z.deficit_m3min == 0.0


def test_stations_add_up_and_slow_stations_still_count():
    m = measured(stations=[(12.0, 0.3, "E1"), (10.0, 1.0, "E2")])
    z = g.CoverageCalculator.compare_zone(1000.0, m)
    s1, s2 = z.stations
    assert s1.velocity_mpm == 18.0 and s1.q_station_m3min == 215.99999999999997
    assert not s1.velocity_ok
    assert s1.warning == (
        "Estacion 'E1': velocidad 18 m/min fuera de rango [20, 250] (DS 024-2016-EM, Art. 248)"
    )
    assert s2.velocity_ok and s2.warning == ""
    assert z.q_measured_m3min == 215.99999999999997 + 600.0


@pytest.mark.parametrize(
    "mpm, anfo, ok, note",
    [(22.0, True, False, True), (24.9999995, True, True, False), (250.0, False, True, False),
     (250.01, True, False, False), (20.0, False, True, False)],
)
def test_station_velocity_band(mpm, anfo, ok, note):
    params = g.CoverageParams()
    params.anfo_or_blasting_agents = anfo
    z = g.CoverageCalculator.compare_zone(100.0, measured(stations=[(1.0, mpm / 60.0)]), params)
    s = z.stations[0]
    assert s.velocity_ok is ok
    assert s.warning.endswith("; minimo 25 m/min con ANFO u otros agentes de voladura)") is note
    if not ok and anfo:
        assert "fuera de rango [25, 250]" in s.warning


def test_chilean_station_warning_points_to_configured_limits():
    z = g.CoverageCalculator.compare_zone(
        100.0, measured(stations=[(1.0, 0.1)]), config=g.RegulatoryConfig.chile())
    assert z.stations[0].warning.endswith(
        "(limites configurados en CoverageParams; el DS 132 no fija limites de velocidad del aire "
        "identificados en esta libreria)")


@pytest.mark.parametrize("m", [measured(100.0, [(1.0, 1.0)]), measured()])
def test_exactly_one_source(m):
    with pytest.raises(ValueError) as err:
        g.CoverageCalculator.compare_zone(100.0, m)
    assert str(err.value) == (
        "Error de dominio [Galmor]: ZoneMeasurement debe tener exactamente una fuente "
        "(q_measured_m3min O stations)."
    )


def test_one_source_rule_precedes_the_sign_check():
    with pytest.raises(ValueError, match="exactamente una fuente"):
        g.CoverageCalculator.compare_zone(100.0, measured(-5.0, [(1.0, 1.0)]))
    with pytest.raises(ValueError, match="q_measured_m3min"):
        g.CoverageCalculator.compare_zone(100.0, measured(-5.0))


@pytest.mark.parametrize(
    "field, value, message",
    [("warning_margin", -0.1, "'warning_margin - Margen de advertencia de cobertura'"),
     ("overventilation_factor", 1.0,
      "Error de dominio [Galmor]: overventilation_factor debe ser > 1."),
     ("overventilation_factor", float("nan"),
      "Error de dominio [Galmor]: overventilation_factor debe ser > 1."),
     ("max_velocity_mpm", 20.0,
      "Error de dominio [Galmor]: min_velocity_mpm debe ser menor que max_velocity_mpm "
      "(Art. 248: 20 y 250 m/min).")],
)
def test_parameter_checks(field, value, message):
    params = g.CoverageParams()
    setattr(params, field, value)
    with pytest.raises(ValueError) as err:
        g.CoverageCalculator.compare_zone(100.0, measured(100.0), params)
    assert message in str(err.value)
    with pytest.raises(ValueError):
        g.CoverageCalculator.analyze_survey([], g.RegulatoryConfig(), params)


def survey_zone(name, measured_q, workers=2, zone_type=g.ZoneType.DevelopmentFace):
    z = g.ZoneSurvey()
    z.zone_name = name
    z.input.zone_type = zone_type
    z.input.num_workers = workers  # 2 workers on 12 m2: 180 m3/min, 207 at the fan
    z.measurement = measured(measured_q, name="ignored")
    return z


def test_survey_balance_is_strict():
    zones = [survey_zone("A", 190.0), survey_zone("B", 300.0)]
    r = g.CoverageCalculator.analyze_survey(zones, g.RegulatoryConfig())
    a, b = r.zones
    assert (a.zone_name, a.q_required_m3min, a.deficit_m3min) == ("A", 207.0, 17.0)
    assert a.demand.governing_factor == "personnel (Q_Per)"
    assert r.q_required_total_m3min == 414.0 and r.q_measured_total_m3min == 490.0
    assert r.global_compliant and not r.all_zones_compliant and not r.compliant
    assert r.deficit_total_m3min == 0.0
    pct = format(190.0 / 207.0 * 100, ".6g")
    assert r.warnings == [f"Zona 'A': DEFICIT de 17 m3/min (cobertura {pct}%) - {ZONE_COVERAGE}"]
    assert r.regulation_ref == (
        "DS 024-2016-EM (mod. DS 023-2017-EM), Art. 252: evaluacion integral semestral; lit. f "
        "(cobertura de mina) y lit. g (cobertura por labor)")


def test_survey_mine_deficit_from_totals_and_zone_warnings_order():
    zones = [survey_zone("A", 100.0), survey_zone("B", 207.0)]
    z_c = survey_zone("C", None)
    z_c.measurement = measured(stations=[(10.0, 0.5, "E9")])  # 30 m/min, 300 m3/min
    zones.append(z_c)
    r = g.CoverageCalculator.analyze_survey(zones, g.RegulatoryConfig())
    assert r.deficit_total_m3min == 14.0  # ceil(621 - 607), though only A is short
    assert [w.split(":")[0] for w in r.warnings] == ["Zona 'A'", "Zona 'B'"]
    assert r.warnings[1] == "Zona 'B': cobertura justa (100%) por debajo del margen ingenieril"
    assert not r.global_compliant and not r.compliant


@pytest.mark.parametrize(
    "zones, message",
    [([], "analyze_survey requiere al menos una zona (levantamiento vacio)."),
     (lambda: [survey_zone("A", 1.0), survey_zone("A", 1.0)],
      "nombre de zona duplicado en el levantamiento: 'A'."),
     (lambda: [survey_zone("A", 1.0, zone_type=g.ZoneType.GeneralMine), survey_zone("A", 1.0)],
      "ZoneType::GeneralMine no es valido dentro del levantamiento"),
     (lambda: [survey_zone("A", 1.0), survey_zone("B", 1.0, workers=0)],
      "la zona 'B' no genera requerimiento de ventilacion (q_total = 0) - revisar su "
      "VentilationInput (trabajadores/flota/voladura).")],
)
def test_survey_errors(zones, message):
    zones = zones() if callable(zones) else zones
    with pytest.raises(ValueError) as err:
        g.CoverageCalculator.analyze_survey(zones, g.RegulatoryConfig())
    assert message in str(err.value)


class FreshZones:
    """A sequence that builds new zone objects on every read: only the
    caller's temporary copy of the sequence holds them during the call."""

    def __init__(self, *entries):
        self.entries = entries

    def __len__(self):
        return len(self.entries)

    def __getitem__(self, i):
        return survey_zone(*self.entries[i])


def test_survey_accepts_any_sequence_of_zones():
    entries = [("A", 190.0), ("B", 300.0), ("C", 207.0)]
    expected = g.CoverageCalculator.analyze_survey([survey_zone(*s) for s in entries],
                                                   g.RegulatoryConfig())
    for zones in (tuple(survey_zone(*s) for s in entries), FreshZones(*entries)):
        r = g.CoverageCalculator.analyze_survey(zones, g.RegulatoryConfig())
        assert [(z.zone_name, z.q_required_m3min, z.q_measured_m3min) for z in r.zones] == [
            (z.zone_name, z.q_required_m3min, z.q_measured_m3min) for z in expected.zones]
        assert r.warnings == expected.warnings


@pytest.mark.parametrize("zones", [lambda: [survey_zone("A", 1.0), None], lambda: "AB",
                                   lambda: iter([survey_zone("A", 1.0)]), lambda: None])
def test_survey_refuses_what_is_no_sequence_of_zones(zones):
    with pytest.raises(TypeError, match=r"analyze_survey\(\): incompatible function arguments"):
        g.CoverageCalculator.analyze_survey(zones(), g.RegulatoryConfig())


def test_records():
    s = g.AirflowStation()
    assert repr(s) == "AirflowStation('', area=0.000000 m2, v=0.000000 m/s)"
    m = g.ZoneMeasurement()
    m.stations.append(station(1.0, 1.0))  # a copy: the record is unchanged
    assert m.stations == [] and m.q_measured_m3min is None
    z = g.ZoneSurvey()
    z.input.face_area_m2 = 5.0  # nested records are views of their owner
    assert z.input.face_area_m2 == 5.0
    p = g.CoverageParams()
    assert (p.warning_margin, p.overventilation_factor, p.min_velocity_mpm, p.max_velocity_mpm,
            p.anfo_or_blasting_agents) == (0.1, 1.5, 20.0, 250.0, False)
    with pytest.raises(TypeError):
        g.CoverageCalculator()
