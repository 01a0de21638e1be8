"""The examples are programs a user would write: run them and check what they print."""

import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


def run_example(name):
    proc = subprocess.run([sys.executable, str(EXAMPLES / name)], capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return proc.stdout


def test_quickstart_prints_the_zone_demand():
    out = run_example("quickstart.py")
    assert "Factor gobernante: blasting (Q_Exp)" in out
    assert "Caudal del ventilador: 4406 m3/min = 73.43 m3/s = 155597 CFM" in out
    assert "DS 024-2016-EM, Art. 236 + Art. 247 escala altitud (>4000 msnm) [Gobernante: normativo]" in out
    assert "[ADVERTENCIA: t=40min > 30min (max normativo, Art. 243)]" in out
    assert "  - Q_polvo: Silice presente (8.5%)" in out


def test_survey_prints_the_coverage_balance():
    out = run_example("survey.py")
    assert "TJ-450 Norte         1219      876.0      71.9%      343  DEFICIT" in out
    assert "MINA                 5220     3146.0      60.3%     2074" in out
    assert "cumplimiento: NO" in out
    assert "Zona 'TJ-450 Norte', Estacion 'E-12': velocidad 18 m/min fuera de rango [20, 250]" in out


@pytest.mark.parametrize("name", sorted(p.name for p in EXAMPLES.glob("*.py")))
def test_every_example_runs(name):
    run_example(name)
