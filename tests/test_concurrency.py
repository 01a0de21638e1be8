"""Long native calls run without the interpreter lock and stop on Ctrl-C."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import galmor as g


def grid(columns, rows, fan_pa=1500.0):
    """A room-and-pillar panel: roadways joining every corner of a grid of pillars, fed from
    the surface at one corner and exhausted by a fan at the opposite one."""
    branches = []

    def add(branch_id, start, end, r, fan=0.0):
        b = g.NetworkBranch()
        b.branch_id, b.from_node, b.to_node, b.r_manual, b.fan_pressure_pa = (
            branch_id, start, end, r, fan)
        branches.append(b)

    for i in range(columns):
        for j in range(rows):
            here = f"P{i}_{j}"
            if i + 1 < columns:
                add(f"h{i}_{j}", here, f"P{i + 1}_{j}", 0.05 + 0.01 * ((i * 7 + j) % 13))
            if j + 1 < rows:
                add(f"v{i}_{j}", here, f"P{i}_{j + 1}", 0.05 + 0.01 * ((i * 3 + j) % 11))
    add("entrada", "superficie", "P0_0", 0.01)
    add("VP", f"P{columns - 1}_{rows - 1}", "superficie", 0.01, fan_pa)
    net = g.NetworkDefinition()
    net.branches = branches
    return net


# A panel that Hardy Cross balances in many thousands of iterations (over a minute): the
# script says "listo" before the solve and, on Ctrl-C, "interrumpido" with the time it caught
# it (benchmarks/estudio_bench.py times the same script).
LONG_SOLVE = textwrap.dedent(f"""\
    import sys, time
    sys.path.insert(0, {str(os.path.dirname(os.path.abspath(__file__)))!r})
    import galmor as g
    from test_concurrency import grid
    net = grid(70, 70)
    params = g.SolverParams()
    params.tolerance_m3min, params.max_iterations = 1e-9, 10_000_000
    print("listo", flush=True)
    try:
        g.NetworkSolver.solve(net, g.AtmosphericParams(), params)
        print("termino", flush=True)
    except KeyboardInterrupt:
        print(f"interrumpido {{time.monotonic()!r}}", flush=True)
    """)


def test_ctrl_c_stops_a_long_hardy_cross_solve_at_once(tmp_path):
    # Interrupted one second in, the call raises KeyboardInterrupt.
    script = tmp_path / "largo.py"
    script.write_text(LONG_SOLVE)
    # Ctrl-C reaches it even when this run ignores SIGINT (a background job of a shell does).
    proc = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        assert proc.stdout.readline().strip() == "listo"
        time.sleep(1.0)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        line = proc.stdout.readline().split()
        elapsed = time.monotonic() - sent
    finally:
        proc.kill()
        proc.wait()
    # Uninterrupted, the solve would run for tens of seconds: the bound is generous so that a
    # loaded machine does not matter, and far below what an unstoppable call would take.
    assert line[0] == "interrumpido"
    assert elapsed < 5.0


def test_long_calls_let_other_threads_run():
    # With a switch interval far longer than the calls, the main thread keeps the interpreter
    # lock unless a call releases it; the other thread counts only while it holds the lock.
    net = grid(60, 60)
    atm = g.AtmosphericParams()
    counter = [0]
    done = threading.Event()

    def count():
        while not done.is_set():
            counter[0] += 1
            time.sleep(0)  # hands the lock back at once

    interval = sys.getswitchinterval()
    worker = threading.Thread(target=count)
    sys.setswitchinterval(30.0)
    try:
        worker.start()
        time.sleep(0.01)
        calls = [lambda: g.NetworkSolver.solve_newton(net, atm),
                 lambda: g.MineSimulator.simulate(net, atm),
                 lambda: g.NetworkSolver.solve(net, atm)]
        for call in calls:
            before = counter[0]
            call()
            assert counter[0] > before
        # A call that keeps the lock (a pure Python loop) lets the counter stand still.
        before = counter[0]
        sum(range(200_000))
        assert counter[0] == before
    finally:
        done.set()
        worker.join()
        sys.setswitchinterval(interval)


def test_one_simulator_solves_from_two_threads_one_at_a_time():
    sim = g.MineSimulator(grid(30, 30), g.AtmosphericParams())
    expected = sim.solve()
    results = []
    threads = [threading.Thread(target=lambda: results.append(sim.solve())) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        assert [b.q_m3min for b in r.branches] == [b.q_m3min for b in expected.branches]


def test_a_change_while_another_thread_solves_waits_for_the_solve(tmp_path):
    # One thread solves again and again; the main thread changes the simulator and copies its
    # network meanwhile. Each change waits for the solve under way, without holding the
    # interpreter lock that the solving thread takes to look for Ctrl-C (held, the two threads
    # would wait for each other for ever: hence a subprocess with a time limit).
    script = tmp_path / "cambios.py"
    script.write_text(textwrap.dedent(f"""
        import sys, threading
        sys.path.insert(0, {str(os.path.dirname(__file__))!r})
        import galmor as g
        from test_concurrency import grid
        net = grid(60, 60)
        sim = g.MineSimulator(net, g.AtmosphericParams())
        count = len(net.branches)
        done = threading.Event()
        solves = []

        def solve():
            while not done.is_set():
                solves.append(sim.solve().converged)

        t = threading.Thread(target=solve)
        t.start()
        for k in range(200):
            sim.set_regulator("h0_0", 0.001 * (k % 3))
            sim.set_resistance_factor("v1_1", 1.0 + 0.01 * (k % 5))
            assert len(sim.network.branches) == count
        done.set()
        t.join()
        print("ok", len(solves) > 0 and all(solves))
    """))
    proc = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=120)
    assert proc.stdout.split() == ["ok", "True"], proc.stderr
