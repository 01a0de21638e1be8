"""The three charts of galmor.plot, saved as PNG files.

Uses the mine and main fan of network_fan.py, the survey of survey.py and
the heading duct of duct_sizing.py (the scripts beside this one), and saves:

- ventilador.png: the main fan's curve at site density, the network's
  system curve, the operating point and the stall zone;
- cobertura.png: required against measured airflow per surveyed zone;
- ducto.png: velocity, pressure drop and cost of every duct diameter.

Needs matplotlib (pip install "galmor[plot]").

Run:  python examples/plots.py [DIRECTORY]   (default: ./galmor_plots)
"""

import pathlib
import sys

import galmor
from galmor import plot

import duct_sizing
import network_fan
import survey


def main(directory):
    directory.mkdir(parents=True, exist_ok=True)

    curve = network_fan.main_fan()
    fan = galmor.FanCalculator.operating_point_in_network(
        network_fan.mine(), "ventilador-principal", curve, network_fan.site())
    balance = galmor.CoverageCalculator.analyze_survey(survey.build_survey(),
                                                        galmor.RegulatoryConfig())
    duct = galmor.DuctSizingCalculator.calculate_full(
        duct_sizing.heading_duct(), duct_sizing.site(), duct_sizing.economics())

    figures = {
        "ventilador.png": plot.fan_curve(curve, fan, stall_margin=0.1),
        "cobertura.png": plot.coverage(balance),
        "ducto.png": plot.duct_sizing(duct),
    }
    for name, figure in figures.items():
        path = directory / name
        figure.savefig(path, dpi=100)
        print(f"Guardado: {path}")
    print(f"Ventilador {fan.fan_id}: Q = {fan.q_m3min:.1f} m3/min, P = {fan.pressure_pa:.1f} Pa")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "galmor_plots"))
