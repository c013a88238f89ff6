"""Exit and fork while other threads are inside calls that release the interpreter lock.

Guards against two faults: a process whose daemon threads were inside such a call when the main
thread ended aborted ("terminate called without an active exception") or corrupted its heap
(pool workers running while the exit-time destructors freed what they used); and a child forked
while another thread kept the worker pool busy waited for ever on its first pool call. Each case
runs in its own interpreter (the one running the suite) with a timeout.
"""
import subprocess
import sys
import textwrap

import pytest

# An element set and the work of each kind of call: a plain call that releases the lock, and
# two that run on the worker pool (an ephemeris of a constellation, an orbit fit).
SETUP = """
    import os, sys, threading, time, warnings
    from selvarin._selvarin.bodies import Constellation, Satellite
    from selvarin._selvarin.elements import TLE
    from selvarin._selvarin.estimation import BatchLeastSquares
    from selvarin._selvarin.time import TimeSpan

    warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a threaded process
    ISS = TLE.from_lines(
        "1 25544U 98067A   24150.50000000  .00016717  00000-0  10270-3 0  9994",
        "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391    09")
    START = ISS.epoch

    def constellation(size):
        made = Constellation()
        for k in range(size):
            made[f"member-{k}"] = Satellite.from_tle(ISS)
        return made

    EPOCHS = [START + TimeSpan.from_minutes(0.01 * k) for k in range(20000)]
    OBSERVATIONS = [ISS.get_observation_at_epoch(START + TimeSpan.from_minutes(0.7 * k))
                    for k in range(4000)]

    # Each of these makes the objects of one thread and gives the call it repeats.
    def plain():
        return lambda: ISS.propagate_to_epochs(EPOCHS)

    def ephemeris(size=16, days=0.25):
        members = constellation(size)
        starts = iter(range(10**9))
        def cache():
            # A span one step later each time, which the cached ephemerides do not cover.
            start = START + TimeSpan.from_minutes(next(starts))
            members.cache_ephemeris(start, start + TimeSpan.from_days(days),
                                    TimeSpan.from_minutes(1))
        return cache

    def fit(count=400):
        observations = OBSERVATIONS[::len(OBSERVATIONS) // count]
        def solve():
            solved = BatchLeastSquares(observations, Satellite.from_tle(ISS))
            solved.solve()
            return solved
        return solve
"""

WORK = ["plain", "ephemeris", "fit"]


def script(body):
    return textwrap.dedent(SETUP) + textwrap.dedent(body)


# ---- exit ------------------------------------------------------------------------------------

# Daemon threads loop on the call while the main thread ends.
EXIT = """
    def loop(call):
        while True:
            call()

    for _ in range(4):
        threading.Thread(target=loop, args=({work}(),), daemon=True).start()
    time.sleep(0.2)
"""

EXIT_RUNS = 10
# What a crash at exit writes: the abort of a forced unwind, glibc's heap checks, CPython's.
CRASH_SIGNS = ("terminate", "double free", "corrupted", "Fatal Python", "Traceback")


@pytest.mark.parametrize("work", WORK)
def test_the_process_exits_cleanly_while_daemon_threads_are_inside_calls(work):
    code = script(EXIT.format(work=work))
    runs = [subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True) for _ in range(EXIT_RUNS)]
    outcomes = []
    for run in runs:
        try:
            _, stderr = run.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            run.kill()
            _, stderr = run.communicate()
            stderr += "\n(did not exit within 60 s)"
        outcomes.append((run.returncode, stderr))
    failed = [(code, stderr) for code, stderr in outcomes
              if code != 0 or any(sign in stderr for sign in CRASH_SIGNS)]
    assert not failed, f"{len(failed)} of {EXIT_RUNS} runs failed; the first:\n{failed[0]}"


# ---- fork ------------------------------------------------------------------------------------

# Three threads keep the pool busy with `busy` while the process forks; the child makes each
# kind of pool call once, prints what it got, as the parent did before the fork, and exits as
# a program does (its exit functions run). The parent waits for the child at most 20 s, then
# kills it.
FORK = """
    PROBE = constellation(8)

    def results():
        got = PROBE.get_ephemeris(START, START + TimeSpan.from_days(0.2),
                                  TimeSpan.from_minutes(10))
        states = [(key, got[key].number_of_states,
                   [got[key].get_state_at_epoch(START + TimeSpan.from_minutes(m)).position.x.hex()
                    for m in (0, 35, 100, 287)])
                  for key in sorted(got)]
        solved = fit()()
        estimate = solved.current_estimate.keplerian_state
        return repr((states, solved.iteration_count, solved.weighted_rms.hex(),
                     estimate.semi_major_axis.hex(), estimate.mean_anomaly.hex()))

    print("parent", results(), flush=True)
    stop = threading.Event()

    def loop(call):
        while not stop.is_set():
            call()

    workers = [threading.Thread(target=loop, args=({busy},)) for _ in range(3)]
    for worker in workers:
        worker.start()
    time.sleep(0.3)
    pid = os.fork()
    if pid == 0:
        print("child", results(), flush=True)
        sys.exit(0)
    deadline = time.monotonic() + 20.0
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            print("the child did not finish within 20 s", flush=True)
            break
        time.sleep(0.01)
    stop.set()
    for worker in workers:
        worker.join()
"""

BUSY = {
    "ephemeris": "ephemeris(64, days=2.0)",
    "fit": "fit(4000)",
}


@pytest.mark.parametrize("busy", sorted(BUSY))
def test_a_child_forked_while_the_pool_is_busy_gets_the_parents_results(busy):
    done = subprocess.run([sys.executable, "-c", script(FORK.format(busy=BUSY[busy]))],
                          capture_output=True, text=True, timeout=90)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    parent = [line.split(" ", 1)[1] for line in lines if line.startswith("parent ")]
    child = [line.split(" ", 1)[1] for line in lines if line.startswith("child ")]
    assert len(parent) == 1 and child == parent, lines[-1][:300]
    assert "did not finish" not in done.stdout
