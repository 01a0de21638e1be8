"""Network solver benchmark: generated mine networks of about 1,000, 10,000
and 100,000 branches.

Compiles benchmarks/network_bench.cpp with the library sources (g++ by
default, or the compiler in $CXX) into build/bench/network_bench, runs it once
per size in its own process (so that the peak memory is that size's), and
prints a table: set-up time by phase (validation, resistances, topology =
node indices + spanning tree + meshes, initial flows), Hardy Cross iterations
and their time, the time of a full NetworkSolver::solve, and peak memory.

Run from the repository root:
    python3 benchmarks/run_network_bench.py
Options: --sizes 1000 10000 100000, --max-iterations N (default 20000, so that
the runs converge; 100 is the solver's default), --binary PATH (use an
already built benchmark program instead of compiling).
"""

import argparse
import json
import os
import pathlib
import platform
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "bench"


def eigen_include():
    """Eigen's headers (the Newton solver's sparse factorisation): pkg-config, else Debian's path."""
    try:
        flags = subprocess.run(["pkg-config", "--cflags-only-I", "eigen3"], check=True,
                               capture_output=True, text=True).stdout.split()
        return [f for f in flags if f.startswith("-I")] or ["-I/usr/include/eigen3"]
    except (OSError, subprocess.CalledProcessError):
        return ["-I/usr/include/eigen3"]


def compile_benchmark(name="network_bench", optimisation="-O2"):
    """Builds benchmarks/{name}.cpp with the library sources into build/bench/{name}."""
    BUILD.mkdir(parents=True, exist_ok=True)
    binary = BUILD / name
    sources = [ROOT / "benchmarks" / f"{name}.cpp",
               *sorted((ROOT / "src").glob("*/*.cpp"))]
    newest = max(p.stat().st_mtime for p in [*sources, *(ROOT / "include").rglob("*.hpp"),
                                             ROOT / "benchmarks" / "mine_network.hpp"])
    if binary.exists() and binary.stat().st_mtime >= newest:
        return binary
    cxx = shlex.split(os.environ.get("CXX", "g++"))
    cmd = [*cxx, optimisation, "-DNDEBUG", "-std=c++17", f"-I{ROOT / 'include'}",
           f"-I{ROOT / 'benchmarks'}", *eigen_include(), *map(str, sources), "-o", str(binary)]
    print("compilando:", " ".join(cmd[:6]), "...", file=sys.stderr)
    subprocess.run(cmd, check=True)
    return binary


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 10000, 100000])
    parser.add_argument("--max-iterations", type=int, default=20000)
    parser.add_argument("--binary", type=pathlib.Path)
    args = parser.parse_args()

    binary = args.binary or compile_benchmark()
    runs = []
    for size in args.sizes:
        out = subprocess.run([str(binary), str(size), str(args.max_iterations)],
                             check=True, capture_output=True, text=True).stdout
        runs.append(json.loads(out))

    print(f"# {platform.processor() or platform.machine()}, {os.cpu_count()} CPU, "
          f"{platform.system()} {platform.release()}; max_iterations = {args.max_iterations}")
    header = ("| branches | nodes | meshes | mesh terms | validate ms | resistances ms | "
              "topology ms | initial flows ms | set-up ms | iterations | converged | "
              "iterations s | ms/iteration | full solve s | peak MB |")
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for r in runs:
        per_iteration = 1000.0 * r["iterate_s"] / max(1, r["iterations"])
        print(f"| {r['branches']} | {r['nodes']} | {r['meshes']} | {r['mesh_terms']} | "
              f"{1000 * r['validate_s']:.1f} | {1000 * r['resistances_s']:.1f} | "
              f"{1000 * r['topology_s']:.1f} | {1000 * r['initial_flows_s']:.1f} | "
              f"{1000 * r['setup_s']:.1f} | {r['iterations']} | "
              f"{'si' if r['converged'] else 'no'} | {r['iterate_s']:.3f} | "
              f"{per_iteration:.2f} | {r['solve_s']:.3f} | {r['peak_rss_mb']:.0f} |")


if __name__ == "__main__":
    main()
