"""Logging handlers that call back into the package while it writes a record.

A handler may call any method of the package for a record, whichever thread logged it: the main
thread, another Python thread or a worker of the pool, and whether the method keeps the
interpreter lock or releases it; the method logs in turn. Guards against the fault where a pool
worker that held the lock for a record took it again for the record of the method its handler
called and waited for itself for ever (on 3.13 the process aborted instead). Each case runs in a
fresh interpreter with a timeout.
"""
import pytest

from conftest import run_python

SCRIPT = """
    import logging, threading
    from selvarin._selvarin.bodies import Constellation, Observatory, Satellite
    from selvarin._selvarin.elements import TLE
    from selvarin._selvarin.time import TimeSpan

    LINES = ("1 25544U 98067A   24150.50000000  .00016717  00000-0  10270-3 0  9994",
             "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391    09")
    ISS = TLE.from_lines(*LINES)
    START = ISS.epoch
    # Beyond SGP4's bound: both methods log the failure at debug level, then raise ValueError.
    FAR = START + TimeSpan.from_days(200000)
    CALLBACKS = {{
        "keeps-the-lock": lambda: ISS.get_state_at_epoch(FAR),
        "releases-the-lock": lambda: ISS.propagate_to_epochs([FAR]),
    }}
    callback = CALLBACKS["{callback}"]

    def far_state():
        try:
            ISS.get_state_at_epoch(FAR)
        except ValueError:
            return "ValueError"

    def horizon_access():
        members = Constellation()
        for k in range(8):
            members[f"member-{{k}}"] = Satellite.from_tle(TLE.from_lines(*LINES))
        site = Observatory(40.0, -105.0, 1.6)
        return len(members.get_horizon_access_report(
            site, START, START + TimeSpan.from_days(1), 10.0, TimeSpan.from_minutes(2)).accesses)

    # Where the records are logged, the work that logs them and the thread that runs it.
    WHERE = {{
        "main-thread": (lambda: threading.current_thread() is threading.main_thread(),
                        far_state, False),
        "python-thread": (lambda: threading.current_thread().name == "caller", far_state, True),
        "pool-worker": (lambda: threading.current_thread().name not in ("MainThread", "caller"),
                        horizon_access, False),
    }}
    wanted, work, in_thread = WHERE["{where}"]

    outcomes = []
    class CallingBack(logging.Handler):
        calling = False  # the records of the callback itself are only counted

        def emit(self, record):
            if self.calling or len(outcomes) >= 3 or not wanted():
                return
            self.calling = True
            try:
                callback()
                outcomes.append("returned")
            except ValueError:
                outcomes.append("ValueError")
            finally:
                self.calling = False

    logging.basicConfig(level=logging.DEBUG, handlers=[CallingBack()])
    if in_thread:
        result = []
        thread = threading.Thread(target=lambda: result.append(work()), name="caller")
        thread.start()
        thread.join()
        result = result[0]
    else:
        result = work()
    print(result, outcomes[0] if outcomes else "no callback", flush=True)
"""

EXPECTED = {"main-thread": "ValueError", "python-thread": "ValueError", "pool-worker": "32"}


@pytest.mark.parametrize("callback", ["keeps-the-lock", "releases-the-lock"])
@pytest.mark.parametrize("where", sorted(EXPECTED))
def test_a_handler_that_calls_the_package_for_a_record_returns(where, callback):
    done = run_python(SCRIPT.format(where=where, callback=callback), timeout=60)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout == f"{EXPECTED[where]} ValueError\n", done.stderr[-2000:]


# A handler that, for every record of the first pool worker that logs, calls a method that logs
# in turn, recursing until Python stops it with a RecursionError (dropped as a failure of
# logging, the method's ValueError then caught at each level). With a raised recursion limit the
# recursion goes as deep on a worker as on a Python thread; a worker's stack smaller than a
# Python thread's overflowed first (on 3.13 SIGSEGV in most runs).
RECURSING = """
    import logging, sys, threading
    from selvarin._selvarin.bodies import Constellation, Observatory, Satellite
    from selvarin._selvarin.elements import TLE
    from selvarin._selvarin.time import TimeSpan

    sys.setrecursionlimit(10000)
    LINES = ("1 25544U 98067A   24150.50000000  .00016717  00000-0  10270-3 0  9994",
             "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391    09")
    ISS = TLE.from_lines(*LINES)
    START = ISS.epoch
    FAR = START + TimeSpan.from_days(200000)
    local = threading.local()
    started = []
    deepest = [0]

    class Recursing(logging.Handler):
        def emit(self, record):
            depth = getattr(local, "depth", 0)
            if depth == 0:
                if started or threading.current_thread() is threading.main_thread():
                    return
                started.append(True)
            local.depth = depth + 1
            deepest[0] = max(deepest[0], depth + 1)
            try:
                ISS.get_state_at_epoch(FAR)
            except ValueError:
                pass
            finally:
                local.depth = depth

    logging.basicConfig(level=logging.DEBUG, handlers=[Recursing()])
    members = Constellation()
    for k in range(8):
        members[f"member-{k}"] = Satellite.from_tle(TLE.from_lines(*LINES))
    site = Observatory(40.0, -105.0, 1.6)
    accesses = members.get_horizon_access_report(
        site, START, START + TimeSpan.from_days(1), 10.0, TimeSpan.from_minutes(2)).accesses
    print(len(accesses), deepest[0] > 100, flush=True)
"""


def test_a_handler_that_recurses_on_a_pool_worker_stops_at_pythons_limit():
    for _ in range(5):
        done = run_python(RECURSING, timeout=120)
        assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
        assert done.stdout == "32 True\n", done.stderr[-2000:]
