"""galmor.plot: each chart is drawn from the result records; checked by what is drawn."""

import pathlib
import sys

import pytest

import galmor

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.figure  # noqa: E402
from galmor import plot  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import duct_sizing  # noqa: E402
import network_fan  # noqa: E402
import survey  # noqa: E402


def artist(axes, gid):
    found = [a for a in axes.get_children() if a.get_gid() == gid]
    assert len(found) == 1, gid
    return found[0]


def has_artist(axes, gid):
    return any(a.get_gid() == gid for a in axes.get_children())


def curve_of(points, fan_id="VF"):
    curve = galmor.FanCurve()
    curve.fan_id = fan_id
    curve.points = [network_fan.point(q, p) for q, p in points]
    return curve


def render(figure, path):
    figure.savefig(path)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_fan_curve_in_a_network(tmp_path):
    curve = network_fan.main_fan()
    result = galmor.FanCalculator.operating_point_in_network(
        network_fan.mine(), "ventilador-principal", curve, network_fan.site())
    figure = plot.fan_curve(curve, result, stall_margin=0.1)
    render(figure, tmp_path / "fan.png")
    (axes,) = figure.axes
    assert axes.get_xlabel() == "Caudal Q [m3/min]"
    assert axes.get_ylabel() == "Presion total P [Pa]"
    assert "VP-01" in axes.get_title()

    site = artist(axes, "fan_curve")
    assert list(site.get_xdata()) == [p.q_m3min for p in curve.points]
    assert list(site.get_ydata()) == [p.pressure_pa * result.density_factor for p in curve.points]
    point = artist(axes, "operating_point")
    assert (point.get_xdata()[0], point.get_ydata()[0]) == (result.q_m3min, result.pressure_pa)
    peak = artist(axes, "peak")
    assert (peak.get_xdata()[0], peak.get_ydata()[0]) == (result.q_peak_m3min,
                                                          result.pressure_peak_pa)

    # Without a given resistance, the system curve is the network's equivalent
    # square law through the operating point.
    system = artist(axes, "system_curve")
    r_eq = result.pressure_pa / (result.q_m3min / 60.0) ** 2
    for q, p in zip(system.get_xdata(), system.get_ydata()):
        assert p == pytest.approx(r_eq * (q / 60.0) ** 2)

    stall = artist(axes, "stall_zone")
    assert stall.get_x() == curve.points[0].q_m3min
    assert stall.get_x() + stall.get_width() == result.q_peak_m3min
    assert artist(axes, "stall_margin").get_xdata()[0] == pytest.approx(
        result.q_peak_m3min * 1.1)


def test_fan_curve_against_a_given_resistance_draws_that_system_curve():
    curve = curve_of([(100.0, 800.0), (200.0, 1000.0), (300.0, 600.0)])
    result = galmor.FanCalculator.operating_point(curve, 200.0, galmor.AtmosphericParams())
    assert result.converged and not result.stall_ok
    axes = plot.fan_curve(curve, result, r_system_ns2m8=200.0).axes[0]
    system = artist(axes, "system_curve")
    assert system.get_ydata()[-1] == pytest.approx(200.0 * (system.get_xdata()[-1] / 60.0) ** 2)
    point = artist(axes, "operating_point")
    assert point.get_xdata()[0] < result.q_peak_m3min  # inside the shaded stall zone
    assert has_artist(axes, "stall_zone")


def test_fan_curve_without_an_operating_point_marks_none():
    curve = curve_of([(100.0, 1000.0), (200.0, 800.0)])  # falling: no stall zone
    result = galmor.FanCalculator.operating_point(curve, 36.0, galmor.AtmosphericParams())
    assert not result.converged
    axes = plot.fan_curve(curve, result).axes[0]
    assert not has_artist(axes, "operating_point")
    assert not has_artist(axes, "system_curve")
    assert not has_artist(axes, "stall_zone")
    assert has_artist(axes, "fan_curve")


def test_coverage_bars_per_zone_with_deficits_highlighted(tmp_path):
    balance = galmor.CoverageCalculator.analyze_survey(survey.build_survey(),
                                                      galmor.RegulatoryConfig())
    figure = plot.coverage(balance)
    render(figure, tmp_path / "coverage.png")
    (axes,) = figure.axes
    names = [z.zone_name for z in balance.zones]
    assert [t.get_text() for t in axes.get_xticklabels()] == names
    assert axes.get_ylabel() == "Caudal [m3/min]"
    assert "60.3%" in axes.get_title() and "NO CUMPLE" in axes.get_title()

    required, measured = axes.containers
    assert [b.get_height() for b in required] == [z.q_required_m3min for z in balance.zones]
    assert [b.get_height() for b in measured] == [z.q_measured_m3min for z in balance.zones]
    colors = [matplotlib.colors.to_hex(b.get_facecolor()) for b in measured]
    assert [c == plot._DEFICIT for c in colors] == [not z.compliant for z in balance.zones]
    notes = [t.get_text() for t in axes.texts]
    assert notes == [f"deficit {z.deficit_m3min:g}" for z in balance.zones if not z.compliant]

    # Drawn into the caller's axes, the chart hands back the caller's figure.
    mine = matplotlib.figure.Figure()
    assert plot.coverage(balance, ax=mine.add_subplot()) is mine


def test_duct_sizing_panels(tmp_path):
    params, atm = duct_sizing.heading_duct(), duct_sizing.site()
    result = galmor.DuctSizingCalculator.calculate_full(params, atm, duct_sizing.economics())
    figure = plot.duct_sizing(result)
    render(figure, tmp_path / "duct.png")
    velocity, pressure, cost = figure.axes
    assert velocity.get_ylabel() == "Velocidad [m/s]"
    assert pressure.get_ylabel() == "Caida de presion [Pa]"
    assert cost.get_ylabel() == "Costo [USD]" and cost.get_xlabel() == "Diametro [m]"

    diameters = [o.diameter_m for o in result.options]
    line = artist(velocity, "velocity")
    assert list(line.get_xdata()) == diameters
    assert list(line.get_ydata()) == [o.velocity_mps for o in result.options]
    assert list(artist(pressure, "pressure_drop").get_ydata()) == [
        o.pressure_drop_pa for o in result.options]
    assert list(artist(cost, "total_cost").get_ydata()) == [o.total_cost for o in result.options]
    rejected = [o.diameter_m for o in result.options if o.rejection_reason]
    assert rejected and list(artist(velocity, "velocity_rejected").get_xdata()) == rejected
    for axes in figure.axes:
        assert artist(axes, "selected").get_xdata()[0] == result.selected_diameter_m

    technical = plot.duct_sizing(galmor.DuctSizingCalculator.calculate(params, atm))
    assert not has_artist(technical.axes[2], "total_cost")
    assert "Sin evaluacion economica" in technical.axes[2].texts[0].get_text()
