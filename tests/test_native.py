"""Builds and runs the native GoogleTest suite (what Python cannot reach)."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "native-tests"


def _run(cmd):
    proc = subprocess.run(cmd, cwd=ROOT, capture_output=True, text=True)
    if proc.returncode != 0:
        pytest.fail(f"{' '.join(map(str, cmd))} failed:\n{proc.stdout[-6000:]}\n{proc.stderr[-6000:]}")
    return proc


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is not installed")
def test_native_suite():
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    _run(["cmake", "-S", ROOT, "-B", BUILD, *generator, "-DGALMOR_BUILD_TESTS=ON",
          "-DGALMOR_BUILD_PYTHON=OFF", "-DCMAKE_BUILD_TYPE=Release"])
    _run(["cmake", "--build", BUILD, "--parallel", str(os.cpu_count() or 2)])
    proc = _run([BUILD / "galmor_native_tests", "--gtest_brief=1"])
    sys.stdout.write(proc.stdout[-2000:])
