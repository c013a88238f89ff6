"""Signals whose Python handlers run while the package writes a log record.

What such a handler raises (KeyboardInterrupt for Ctrl-C, or whatever a handler raises) reaches
the caller as it would from Python code: the call that logged raises it in place of its result.
Guards against the fault where the bridge to Python's logging cleared it as a logging failure,
so that Ctrl-C and timeouts were lost and the call returned as if nothing had happened; a
failure of logging itself still never fails the call. Each case runs in a new interpreter: the
bridge looks a logger up once per process, and a signal there stays out of the suite.
"""
import signal
import subprocess
import sys
import textwrap

import pytest

from conftest import write_observation_files

SIGNALS = {
    "SIGINT": "KeyboardInterrupt",
    # The usual timeout: an alarm whose handler raises.
    "SIGALRM": "TimeoutError",
}
HANDLERS = """
    import signal
    def on_alarm(signum, frame):
        raise TimeoutError("the alarm rang")
    signal.signal(signal.SIGALRM, on_alarm)
    # Python's own, also where the suite was started with SIGINT ignored (in the background).
    signal.signal(signal.SIGINT, signal.default_int_handler)
"""


def outcome_of(call):
    """Code that runs `call` and prints what it raised or how much it returned."""
    return f"""
    try:
        print("returned", len({call}), flush=True)
    except BaseException as e:
        print("raised", type(e).__name__, flush=True)
    """


# ---- a signal from outside, during a call that logs all along ---------------------------------

@pytest.fixture(scope="module")
def import_files(tmp_path_factory):
    """A sensor file of one site and a B3 file of 100,000 records, every other one of a sensor
    the file lacks, which the import skips with a warning."""
    return write_observation_files(tmp_path_factory.mktemp("signals"), [301, 401], 50_000)


@pytest.mark.parametrize("name", sorted(SIGNALS))
def test_a_signal_sent_during_an_import_that_logs_is_raised_by_it(name, import_files):
    code = textwrap.dedent(HANDLERS) + textwrap.dedent("""
        import logging, sys
        # Records go nowhere, but through logging's own code, where handlers run.
        logging.getLogger("selvarin").addHandler(logging.NullHandler())
        logging.getLogger("selvarin").propagate = False
        from selvarin._selvarin.estimation import Observation
        print("calling", flush=True)
    """) + textwrap.dedent(outcome_of("Observation.from_saal_files(sys.argv[1], sys.argv[2])"))
    child = subprocess.Popen([sys.executable, "-c", code, *import_files], text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert child.stdout.readline() == "calling\n"
        try:
            child.wait(0.1)  # into the call, which takes most of a second
        except subprocess.TimeoutExpired:
            child.send_signal(getattr(signal, name))
        stdout, stderr = child.communicate(timeout=60)
    finally:
        child.kill()
    assert stdout == f"raised {SIGNALS[name]}\n", stderr


# ---- a handler that runs inside Python's logging ----------------------------------------------

# A screening of members that decay, which warns of each from the calling thread with the
# interpreter lock released, while `setup` has made logging do what the case says.
SCREENING = """
    import logging, os, signal
    from selvarin._selvarin.bodies import Constellation, Satellite
    from selvarin._selvarin.elements import TLE
    from selvarin._selvarin.time import TimeSpan
    # In a 260 km orbit with B* 0.2: decays about three hours after its epoch.
    DECAYING = ("1 90001U 24001A   24150.50000000  .00000000  00000-0  20000+0 0  9995",
                "2 90001  51.6000 100.0000 0001000  90.0000   0.0000 16.00000000    13")
    members = Constellation()
    for k in range(3):
        members[f"member-{k}"] = Satellite.from_tle(TLE.from_lines(*DECAYING))
    start = TLE.from_lines(*DECAYING).epoch
    NAME = "selvarin.bodies.constellation"
"""
SIGNALLING_HANDLER = """
    class Signalling(logging.Handler):
        def emit(self, record):
            os.kill(os.getpid(), signal.{name})
    logging.getLogger(NAME).addHandler(Signalling())
"""
# The first lookup of a logger runs logging's code too.
SIGNALLING_LOOKUP = """
    class Signalling(logging.Logger):
        def isEnabledFor(self, level):
            os.kill(os.getpid(), signal.{name})
            return super().isEnabledFor(level)
    logging.setLoggerClass(Signalling)
"""
FAILING_HANDLER = """
    class Failing(logging.Handler):
        def emit(self, record):
            raise TimeoutError("a handler of the program's own")
    logging.getLogger(NAME).addHandler(Failing())
"""
FAILING_FILTER = """
    def failing(record):
        raise ValueError("a filter of the program's own")
    logging.getLogger(NAME).addFilter(failing)
"""
CALL = "members.get_ca_report_vs_many(start, start + TimeSpan.from_hours(6), 10.0)" \
       ".close_approaches"


@pytest.mark.parametrize("setup,expected", [
    (SIGNALLING_HANDLER.format(name="SIGINT"), "raised KeyboardInterrupt"),
    (SIGNALLING_HANDLER.format(name="SIGALRM"), "raised TimeoutError"),
    (SIGNALLING_LOOKUP.format(name="SIGINT"), "raised KeyboardInterrupt"),
    # Failures of logging itself, whatever their type, leave the call's result alone.
    (FAILING_HANDLER, "returned 0"),
    (FAILING_FILTER, "returned 0"),
], ids=["sigint-in-a-handler", "sigalrm-in-a-handler", "sigint-in-the-lookup",
        "failing-handler", "failing-filter"])
def test_what_a_signal_handler_raises_inside_logging_is_raised_by_the_call(setup, expected):
    code = "".join(textwrap.dedent(part) for part in (HANDLERS, SCREENING, setup,
                                                      outcome_of(CALL)))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=60)
    assert done.stdout == expected + "\n", done.stderr


def test_calls_a_logging_handler_makes_meanwhile_return_as_usual(import_files):
    # The alarm, set by the first record, rings while the import works on; its handler raises
    # only when it runs between two records (its frame is the program's own, not logging's), and
    # rings again otherwise. What it raised is kept for the import, which writes no record from
    # then on, and the calls into the package that the logging handler made until then return
    # as usual.
    code = textwrap.dedent("""
        import logging, signal, sys
        from selvarin._selvarin.elements import TLE
        from selvarin._selvarin.estimation import Observation
        def on_alarm(signum, frame):
            if frame.f_code.co_name != "<module>":
                signal.setitimer(signal.ITIMER_REAL, 0.01)
                return
            raise TimeoutError("the alarm rang")
        signal.signal(signal.SIGALRM, on_alarm)
        LINES = ("1 25544U 98067A   24150.50000000  .00016717  00000-0  10270-3 0  9994",
                 "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391    09")
        failed = []
        class CallingBack(logging.Handler):
            def emit(self, record):
                if not failed:
                    failed.append("first")
                    signal.setitimer(signal.ITIMER_REAL, 0.05)
                try:
                    TLE.from_lines(*LINES)
                except BaseException as e:
                    failed.append(type(e).__name__)
                    raise
        logger = logging.getLogger("selvarin.estimation.observation")
        logger.addHandler(CallingBack())
        logger.propagate = False
    """) + textwrap.dedent(outcome_of("Observation.from_saal_files(sys.argv[1], sys.argv[2])")) \
        + "print(failed)\n"
    done = subprocess.run([sys.executable, "-c", code, *import_files], capture_output=True,
                          text=True, timeout=60)
    assert done.stdout == "raised TimeoutError\n['first']\n", done.stderr


# ---- an alarm while logging itself fails ------------------------------------------------------

# The program's SIGALRM handler, `on_alarm`, in each form a handler takes; each raises
# TimeoutError.
ALARM_HANDLERS = {
    "function": """
        def on_alarm(signum, frame):
            raise TimeoutError("the alarm rang")
    """,
    "bound-method": """
        class Alarm:
            def ring(self, signum, frame):
                raise TimeoutError("the alarm rang")
        on_alarm = Alarm().ring
    """,
    "staticmethod": """
        def ring(signum, frame):
            raise TimeoutError("the alarm rang")
        on_alarm = staticmethod(ring)
    """,
    "partial": """
        import functools
        def ring(text, signum, frame):
            raise TimeoutError(text)
        on_alarm = functools.partial(ring, "the alarm rang")
    """,
    "callable-object": """
        class Alarm:
            def __call__(self, signum, frame):
                raise TimeoutError("the alarm rang")
        on_alarm = Alarm()
    """,
    # No longer installed when the record fails: it puts the default back first.
    "one-shot": """
        def on_alarm(signum, frame):
            signal.signal(signum, signal.SIG_DFL)
            raise TimeoutError("the alarm rang")
    """,
}
# Logging that fails for every record; the first record starts the alarm, which rings while the
# import works on, inside logging's code or between two records.
BROKEN_LOGGING = {
    "failing-handler": """
        class Broken(logging.Handler):
            def emit(self, record):
                start_alarm()
                raise RuntimeError("a broken handler")
        logger.addHandler(Broken())
    """,
    "failing-filter": """
        class Quiet(logging.Handler):
            def emit(self, record):
                pass
        def broken(record):
            start_alarm()
            raise ValueError("a broken filter")
        handler = Quiet()
        handler.addFilter(broken)
        logger.addHandler(handler)
    """,
}
ALARM_FROM_THE_FIRST_RECORD = """
    signal.signal(signal.SIGALRM, on_alarm)
    logger = logging.getLogger("selvarin.estimation.observation")
    logger.propagate = False
    started = []
    def start_alarm():
        if not started:
            started.append(True)
            signal.setitimer(signal.ITIMER_REAL, 0.05)
"""
ALARM_RUNS = 10


@pytest.mark.parametrize("broken", sorted(BROKEN_LOGGING))
@pytest.mark.parametrize("kind", [
    pytest.param(kind, marks=pytest.mark.skipif(
        kind == "staticmethod" and sys.version_info < (3, 10),
        reason="a staticmethod object is callable from Python 3.10"))
    for kind in ALARM_HANDLERS])
def test_an_alarm_during_an_import_whose_logging_fails_is_raised_by_it(kind, broken,
                                                                       import_files):
    # Every record of the import fails in logging, which the call drops; the alarm's
    # TimeoutError is the caller's, whatever form its handler takes.
    code = "".join(textwrap.dedent(part) for part in (
        "import logging, signal, sys\n", ALARM_HANDLERS[kind], ALARM_FROM_THE_FIRST_RECORD,
        BROKEN_LOGGING[broken], "from selvarin._selvarin.estimation import Observation\n",
        outcome_of("Observation.from_saal_files(sys.argv[1], sys.argv[2])")))
    # One run after another: the alarm rings at its own point of the import in each.
    outcomes = []
    for _ in range(ALARM_RUNS):
        done = subprocess.run([sys.executable, "-c", code, *import_files], capture_output=True,
                              text=True, timeout=60)
        outcomes.append(done.stdout or done.stderr[-500:])
    assert outcomes == ["raised TimeoutError\n"] * ALARM_RUNS


# ---- two signals in one call ------------------------------------------------------------------

def test_a_second_signal_during_an_import_is_raised_after_the_first(import_files):
    # The first record starts the alarm; its handler raises TimeoutError and has Ctrl-C sent
    # 0.02 s later, while the import works on. As after a Python loop that stopped at the
    # TimeoutError, the import raises it and KeyboardInterrupt follows while it is handled.
    code = textwrap.dedent(HANDLERS) + textwrap.dedent("""
        import logging, os, sys, threading, time
        from selvarin._selvarin.estimation import Observation
        def on_alarm(signum, frame):
            threading.Timer(0.02, os.kill, (os.getpid(), signal.SIGINT)).start()
            raise TimeoutError("the alarm rang")
        signal.signal(signal.SIGALRM, on_alarm)
        started = []
        def start_alarm(record):
            if not started:
                started.append(True)
                signal.setitimer(signal.ITIMER_REAL, 0.05)
            return True
        logger = logging.getLogger("selvarin.estimation.observation")
        logger.addHandler(logging.NullHandler())
        logger.addFilter(start_alarm)
        logger.propagate = False
        try:
            try:
                Observation.from_saal_files(sys.argv[1], sys.argv[2])
            finally:
                time.sleep(2)  # Ctrl-C comes within it if not before
        except BaseException as e:
            raised = []
            while e is not None:
                raised.append(type(e).__name__)
                e = e.__context__
            print("raised", *raised)
    """)
    done = subprocess.run([sys.executable, "-c", code, *import_files], capture_output=True,
                          text=True, timeout=60)
    assert done.stdout == "raised KeyboardInterrupt TimeoutError\n", done.stderr
