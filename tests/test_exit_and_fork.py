"""Exit and fork while other threads are inside calls that release the interpreter lock.

Guards against these faults: a process whose daemon threads were inside such a call, or inside
a log record, when the main thread ended aborted ("terminate called without an active
exception", "FATAL: exception not rethrown"), crashed or corrupted its heap (pool workers
running while the exit-time destructors freed what they used); an atexit function that stopped
such a thread waited for it for ever, and so did every call of another thread once the exit
functions had run; and a child forked while another thread kept the worker pool busy waited for
ever on its first pool call. Each case runs in its own interpreter (the one running the suite)
with a timeout.
"""
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import write_observation_files

# An element set and the work of each kind of call: a plain call that releases the lock, two
# that run on the worker pool (an ephemeris of a constellation, an orbit fit), and three that
# log from their threads: an observation import that skips records of unknown sensors and a
# screening that leaves out members that decay (both warn, with no logging set up, so Python's
# last-resort handler writes to standard error), and horizon access with every record at debug
# level (logged from the pool's workers). The files of the import are the script's two arguments. The
# package imports logging itself: a program that sets up no logging imports it no earlier.
SETUP = """
    import atexit, os, sys, threading, time, warnings
    from selvarin._selvarin.bodies import Constellation, Satellite
    from selvarin._selvarin.elements import TLE
    from selvarin._selvarin.estimation import BatchLeastSquares, Observation
    from selvarin._selvarin.time import TimeSpan

    warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a threaded process
    ISS_LINES = ("1 25544U 98067A   24150.50000000  .00016717  00000-0  10270-3 0  9994",
                 "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391    09")
    ISS = TLE.from_lines(*ISS_LINES)
    START = ISS.epoch
    # In a 260 km orbit with B* 0.2: decays about three hours after its epoch.
    DECAYING = ("1 90001U 24001A   24150.50000000  .00000000  00000-0  20000+0 0  9995",
                "2 90001  51.6000 100.0000 0001000  90.0000   0.0000 16.00000000    13")

    # Waits for a forked child at most 20 s, then kills it.
    def wait_for_child(pid):
        deadline = time.monotonic() + 20.0
        while os.waitpid(pid, os.WNOHANG) == (0, 0):
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                print("the child did not finish within 20 s", flush=True)
                return
            time.sleep(0.01)

    def constellation(size, lines=ISS_LINES):
        made = Constellation()
        for k in range(size):
            made[f"member-{k}"] = Satellite.from_tle(TLE.from_lines(*lines))
        return made

    # Each of these makes the objects of one thread and gives the call it repeats.
    def plain():
        epochs = [START + TimeSpan.from_minutes(0.01 * k) for k in range(20000)]
        return lambda: ISS.propagate_to_epochs(epochs)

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
        observations = [ISS.get_observation_at_epoch(START + TimeSpan.from_minutes(0.7 * k))
                        for k in range(count)]
        def solve():
            solved = BatchLeastSquares(observations, Satellite.from_tle(ISS))
            solved.solve()
            return solved
        return solve

    def unknown_sensors():
        return lambda: Observation.from_saal_files(sys.argv[1], sys.argv[2])

    def members_left_out():
        members = constellation(4, DECAYING)
        return lambda: members.get_ca_report_vs_many(START, START + TimeSpan.from_hours(6), 10.0)

    def debug_records():
        import logging
        logging.basicConfig(level=logging.DEBUG, filename=os.devnull)
        from selvarin._selvarin.bodies import Observatory
        members = constellation(16)
        site = Observatory(40.0, -105.0, 1.6)
        return lambda: members.get_horizon_access_report(
            site, START, START + TimeSpan.from_days(1), 10.0, TimeSpan.from_minutes(2))
"""

QUIET = ["plain", "ephemeris", "fit"]
LOGGING = ["unknown_sensors", "members_left_out", "debug_records"]
# What the logging forms write to standard error: their warnings, one a line.
WARNINGS = ("Skipping observation from tracked sensor ", "Member member-")


def script(body, prelude=""):
    return textwrap.dedent(prelude) + textwrap.dedent(SETUP) + textwrap.dedent(body)


@pytest.fixture(scope="module")
def import_files(tmp_path_factory):
    """A sensor file of one site and a B3 file whose records mostly name sensors it lacks."""
    return write_observation_files(tmp_path_factory.mktemp("exit"), [301, 401, 401, 401], 100)


def run_many(code, arguments, runs, timeout=60, at_once=None):
    """Runs `code` in `runs` interpreters, `at_once` at a time (all by default), each given
    `timeout` seconds from its start; gives each one's exit status, standard error and standard
    output. `code` may be a function of the run's number that gives the code of that run."""
    at_once = at_once or runs
    outcomes = []
    for first in range(0, runs, at_once):
        started = [subprocess.Popen([sys.executable, "-c", code(k) if callable(code) else code,
                                     *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True) for k in range(first, min(runs, first + at_once))]
        deadline = time.monotonic() + timeout
        for run in started:
            try:
                stdout, stderr = run.communicate(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                run.kill()
                stdout, stderr = run.communicate()
                stderr += f"\n(did not exit within {timeout} s)"
            outcomes.append((run.returncode, stderr, stdout))
    return outcomes


def failures(outcomes):
    """The runs that did not end as with pure-Python daemon threads (status 0, nothing on
    standard error but the records logged), each with its status and what else it wrote."""
    failed = []
    for status, stderr, _ in outcomes:
        other = [line for line in stderr.splitlines() if not line.startswith(WARNINGS)]
        if status != 0 or other:
            failed.append((status, other))
    return failed


# ---- exit ------------------------------------------------------------------------------------

# Daemon threads loop on the call while the main thread ends.
EXIT = """
    def loop(call):
        while True:
            call()

    for _ in range({threads}):
        threading.Thread(target=loop, args=({work}(),), daemon=True).start()
    time.sleep(0.2)
"""

EXIT_RUNS = 20


@pytest.mark.parametrize("work", QUIET + LOGGING)
def test_the_process_exits_cleanly_while_daemon_threads_are_inside_calls(work, import_files):
    # As with pure-Python daemon threads: status 0 and nothing on standard error but the
    # records the threads logged.
    code = script(EXIT.format(work=work, threads=2 if work in LOGGING else 4))
    outcomes = run_many(code, import_files, EXIT_RUNS)
    failed = failures(outcomes)
    assert not failed, f"{len(failed)} of {EXIT_RUNS} runs failed; the first: {failed[0]}"


# Two daemon threads start screening on the worker pool, and the main thread ends 0 to 20 ms
# later: the pool's first build, or its first work, is under way on the daemon threads while
# the interpreter finalises and the exit tears the pool's library down. It aborted about once
# in a hundred runs ("pure virtual method called"), so many short runs are made.
EXIT_DURING_FIRST_USE = """
    fleets = [constellation(16) for _ in range(2)]
    from selvarin._selvarin.bodies import Observatory
    site = Observatory(40.0, -105.0, 1.6)

    def loop(members):
        while True:
            members.get_horizon_access_report(site, START, START + TimeSpan.from_days(1), 10.0,
                                              TimeSpan.from_minutes(2))

    for members in fleets:
        threading.Thread(target=loop, args=(members,), daemon=True).start()
    time.sleep({delay})
"""

EXIT_DURING_FIRST_USE_RUNS = 300


def test_the_process_exits_cleanly_while_daemon_threads_build_and_first_use_the_pool():
    outcomes = run_many(lambda k: script(EXIT_DURING_FIRST_USE.format(delay=(k % 21) / 1000)),
                        [], EXIT_DURING_FIRST_USE_RUNS, timeout=60, at_once=40)
    failed = failures(outcomes)
    assert not failed, (f"{len(failed)} of {EXIT_DURING_FIRST_USE_RUNS} runs failed; the first: "
                        f"{failed[0]}")


# A program registers an exit function that stops its worker before it imports the package (the
# exit functions run last registered first, so the package's run before it), then starts the
# worker, a daemon thread looping on a call; the exit function then joins the worker.
STOPPED_AT_EXIT_PRELUDE = """
    import atexit, threading
    stop = threading.Event()
    workers = []

    def shutdown():
        stop.set()
        for worker in workers:
            worker.join()

    atexit.register(shutdown)
"""
STOPPED_AT_EXIT = """
    def loop(call):
        while not stop.is_set():
            call()

    workers.append(threading.Thread(target=loop, args=({work}(),), daemon=True))
    workers[0].start()
    time.sleep(0.2)
"""


@pytest.mark.parametrize("work", ["plain", "ephemeris", "unknown_sensors"])
def test_an_exit_function_stops_a_worker_that_is_inside_calls(work, import_files):
    code = script(STOPPED_AT_EXIT.format(work=work), STOPPED_AT_EXIT_PRELUDE)
    runs = 5
    outcomes = run_many(code, import_files, runs, timeout=20)
    failed = failures(outcomes)
    assert not failed, f"{len(failed)} of {runs} runs failed; the first: {failed[0]}"


# The exit functions run early, by hand; then other threads call on, including pool workers that
# log for the first time, and the program goes on.
AFTER_EXIT_FUNCTIONS = """
    atexit._run_exitfuncs()
    for work in (plain, ephemeris, unknown_sensors, debug_records):
        thread = threading.Thread(target=work())
        thread.start()
        thread.join(20)
        print(work.__name__, "returned" if not thread.is_alive() else "did not return",
              flush=True)
    os._exit(0)
"""


def test_calls_of_other_threads_return_after_the_exit_functions_ran(import_files):
    done = subprocess.run([sys.executable, "-c", script(AFTER_EXIT_FUNCTIONS), *import_files],
                          capture_output=True, text=True, timeout=120)
    assert done.stdout.split("\n") == [
        "plain returned", "ephemeris returned", "unknown_sensors returned",
        "debug_records returned", ""], done.stderr


# ---- fork ------------------------------------------------------------------------------------

# Three threads keep the pool busy with `busy` while the process forks; the child makes each
# kind of pool call once, prints what it got, as the parent did before the fork, and exits as
# a program does (its exit functions run).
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
    wait_for_child(pid)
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


# A thread's first pool call builds the pool with the interpreter lock released, and the main
# thread forks 0 to 10 ms later, as a program starting its worker processes beside a screening
# thread does. On 3.13, whose os.fork holds the runtime's lock across the fork, the fork never
# returned when the pool's workers made their thread states under the pool's own lock.
FORK_DURING_FIRST_BUILD = """
    members = constellation(16)
    first_use = threading.Thread(target=lambda: members.get_ephemeris(
        START, START + TimeSpan.from_days(0.2), TimeSpan.from_minutes(10)))
    first_use.start()
    time.sleep({delay})
    pid = os.fork()
    if pid == 0:
        got = constellation(4).get_ephemeris(START, START + TimeSpan.from_days(0.1),
                                              TimeSpan.from_minutes(10))
        print("child", len(got), flush=True)
        os._exit(0)
    wait_for_child(pid)
    first_use.join()
    print("parent", flush=True)
"""

FORK_DURING_FIRST_BUILD_RUNS = 40


def test_a_fork_during_the_pools_first_build_returns():
    outcomes = run_many(lambda k: script(FORK_DURING_FIRST_BUILD.format(delay=(k % 11) / 1000)),
                        [], FORK_DURING_FIRST_BUILD_RUNS, timeout=40, at_once=20)
    failed = [(status, stdout, stderr[-300:]) for status, stderr, stdout in outcomes
              if status != 0 or stdout != "child 4\nparent\n"]
    assert not failed, (f"{len(failed)} of {FORK_DURING_FIRST_BUILD_RUNS} runs failed; the "
                        f"first: {failed[0]}")


# ---- records of the pool's workers during the exit -------------------------------------------

# The debug records of horizon access (debug_records), most of them logged from the pool's
# workers, counted by a handler, with the work run where the case says: as usual, after the
# exit functions have run (the pool built before them, or first used after them), or by an exit
# function registered before the package was imported, which runs after the package's own. The
# interpreter is whole in each, so every record reaches its logger.
COUNTED = """
    import atexit, logging

    class Counting(logging.Handler):
        records = from_workers = 0

        def emit(self, record):
            self.records += 1
            self.from_workers += record.threadName.startswith("Dummy")

    counting = Counting()
    logging.basicConfig(level=logging.DEBUG, handlers=[counting])

    def screening():
        debug_records()()
        print(counting.records, counting.from_workers > 0, flush=True)

    CASE = "{case}"
    if CASE == "in-an-exit-function":
        atexit.register(screening)
"""
RECORDS = """
    import selvarin._selvarin
    if CASE == "as-usual":
        screening()
    elif CASE == "after-the-exit-functions":
        selvarin._selvarin.get_thread_count()
        atexit._run_exitfuncs()
        screening()
    elif CASE == "after-the-exit-functions-first-use":
        atexit._run_exitfuncs()
        screening()
"""


def test_the_pool_workers_log_every_record_until_finalisation():
    printed = {}
    for case in ("as-usual", "after-the-exit-functions", "after-the-exit-functions-first-use",
                 "in-an-exit-function"):
        code = script(RECORDS, COUNTED.format(case=case))
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 0, done.stderr
        printed[case] = done.stdout
    usual = printed["as-usual"]
    assert usual.endswith(" True\n") and int(usual.split()[0]) > 500, usual
    assert printed == dict.fromkeys(printed, usual)
