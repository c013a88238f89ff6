"""The binding toolkit: call policies, argument conversions, allocation failures, signatures."""
import inspect
import operator
import pydoc
import sys
import textwrap
import threading
import time
import types
from functools import partial

import pytest

from selvarin import _selvarin as m
from selvarin._selvarin.bodies import Constellation, Observatory, Satellite, Sensor
from selvarin._selvarin.catalogs import TLECatalog
from selvarin._selvarin.elements import (CartesianVector, KeplerianElements, TLE,
                                         TopocentricElements)
from selvarin._selvarin.enums import ReferenceFrame, TimeSystem
from selvarin._selvarin.estimation import BatchLeastSquares, Observation, ObservationCollection
from selvarin._selvarin.propagation import BatchPropagator, InertialPropagator
from selvarin._selvarin.time import Epoch, TimeSpan

EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
ISS = ("1 25544U 98067A   24152.50000000  .00016717  00000-0  30571-3 0  9993",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109")


# ---- the interpreter lock ----------------------------------------------------------------------

class Ticker:
    """A Python thread that counts, sleeping between counts. The switch interval is raised so
    that the calling thread keeps the interpreter lock while it runs Python code: the count then
    grows only while a call has released the lock."""

    def __enter__(self):
        self.count = 0
        self.stop = False
        self.interval = sys.getswitchinterval()
        sys.setswitchinterval(100.0)
        self.thread = threading.Thread(target=self.run)
        self.thread.start()
        return self

    def run(self):
        while not self.stop:
            self.count += 1
            time.sleep(0.0005)

    def __exit__(self, *exc):
        self.stop = True
        self.thread.join()
        sys.setswitchinterval(self.interval)


def iss():
    return Satellite.from_tle(TLE.from_lines(*ISS))


def year():
    return EPOCH + TimeSpan.from_days(365)


def month():
    return EPOCH + TimeSpan.from_days(30)


def fleet(count=10):
    constellation = Constellation()
    satellite = iss()
    for k in range(count):
        constellation[f"copy-{k}"] = satellite
    return constellation


def minutes(count):
    return [EPOCH + TimeSpan.from_minutes(i) for i in range(count)]


# Each entry: the method and a function that prepares its arguments and returns the call. The
# work takes tenths of a second, long enough for the ticker to wake during it.
RELEASING_CALLS = {
    "TLE.propagate_batch":
        lambda: partial(TLE.propagate_batch, [TLE.from_lines(*ISS)] * 10, minutes(20000)),
    "TLE.propagate_to_epochs":
        lambda: partial(TLE.from_lines(*ISS).propagate_to_epochs, minutes(200000)),
    "BatchPropagator.propagate_batch":
        lambda: partial(BatchPropagator().propagate_batch, [TLE.from_lines(*ISS)] * 10,
                        minutes(20000)),
    "Satellite.get_proximity_report":
        lambda: partial(iss().get_proximity_report, iss(), EPOCH, year(), 10.0),
    "Satellite.get_maneuver_event":
        lambda: partial(iss().get_maneuver_event, iss(), EPOCH, year(), 10.0, 1.0),
    "Satellite.get_observatory_access_report":
        lambda: partial(iss().get_observatory_access_report, [Observatory(0.0, 0.0, 0.0)] * 4,
                        EPOCH, EPOCH + TimeSpan.from_days(30), 10.0, TimeSpan.from_minutes(1)),
    "Constellation.get_states_at_epochs":
        lambda: partial(fleet().get_states_at_epochs, minutes(20000)),
    "Constellation.get_batch_ephemeris":
        lambda: partial(fleet().get_batch_ephemeris, EPOCH, EPOCH + TimeSpan.from_days(14),
                        TimeSpan.from_minutes(1)),
    "Constellation.get_ephemeris":
        lambda: partial(fleet().get_ephemeris, EPOCH, month(), TimeSpan.from_minutes(1)),
    "Constellation.cache_ephemeris":
        lambda: partial(fleet().cache_ephemeris, EPOCH, month(), TimeSpan.from_minutes(1)),
    "Constellation.get_ca_report_vs_one":
        lambda: partial(fleet().get_ca_report_vs_one, iss(), EPOCH, month(), 10.0),
    "Constellation.get_ca_report_vs_many":
        lambda: partial(fleet().get_ca_report_vs_many, EPOCH, month(), 10.0),
    "Constellation.get_proximity_report_vs_one":
        lambda: partial(fleet().get_proximity_report_vs_one, iss(), EPOCH, month(), 10.0),
    "Constellation.get_proximity_report_vs_many":
        lambda: partial(fleet().get_proximity_report_vs_many, EPOCH, month(), 10.0),
    "Constellation.get_horizon_access_report":
        lambda: partial(fleet().get_horizon_access_report, Observatory(0.0, 0.0, 0.0), EPOCH,
                        EPOCH + TimeSpan.from_days(7), 10.0, TimeSpan.from_minutes(1)),
    "Constellation.get_maneuver_events":
        lambda: partial(fleet().get_maneuver_events, fleet(), EPOCH, month(), 10.0, 1.0),
    "Constellation.detect_cross_tags":
        lambda: partial(fleet().detect_cross_tags, iss(), [], EPOCH, month(), 10.0, None),
    "Observatory.get_field_of_view_report":
        lambda: partial(Observatory(0.0, 0.0, 0.0).get_field_of_view_report, EPOCH,
                        TopocentricElements(0.0, 0.0), 10.0, fleet(20000), ReferenceFrame.TEME),
}


@pytest.mark.parametrize("name", RELEASING_CALLS)
def test_another_python_thread_runs_while_the_call_releases_the_lock(name):
    call = RELEASING_CALLS[name]()
    with Ticker() as ticker:
        before = ticker.count
        started = time.perf_counter()
        call()
        seconds = time.perf_counter() - started
        during = ticker.count - before
    print(f"{name}: {seconds:.3f} s, the other thread counted {during} times")
    assert during > 0


def test_a_call_that_keeps_the_lock_lets_no_other_python_thread_run():
    # Negative control: the close-approach search keeps the lock, so the ticker cannot count.
    a, b = iss(), iss()
    with Ticker() as ticker:
        before = ticker.count
        a.get_close_approach(b, EPOCH, year(), 10.0)
        during = ticker.count - before
    assert during == 0


def test_objects_a_released_call_holds_stay_borrowed_for_other_threads():
    a, b = iss(), iss()
    seen = []

    def touch():
        time.sleep(0.02)
        try:
            a.name = "other"
        except RuntimeError as error:
            seen.append(str(error))

    other = threading.Thread(target=touch)
    other.start()
    a.get_proximity_report(b, EPOCH, year(), 10.0)
    other.join()
    assert seen == ["Already borrowed"]
    assert a.name is None


# ---- argument conversions ----------------------------------------------------------------------

class Raises:
    """A number whose conversion raises `error`."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error

    def __index__(self):
        raise self.error


class Returns:
    """A number whose conversion returns `value`, which need not be a number."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __index__(self):
        return self.value


def set_norad_id(value):
    Satellite().norad_id = value


# Each case: the call, the argument, and CPython's own conversion of that argument, whose
# exception the call must raise unchanged.
CONVERSIONS = [
    (TimeSpan.from_days, Raises(ZeroDivisionError("no days here")), float),
    (TimeSpan.from_days, Raises(KeyboardInterrupt("stopped")), float),
    (TimeSpan.from_days, Raises(TypeError("raised inside __float__")), float),
    (TimeSpan.from_days, Returns("text"), float),
    (TimeSpan.from_days, 10 ** 400, float),
    (set_norad_id, Raises(TypeError("raised inside __index__")), operator.index),
    (set_norad_id, Returns("text"), operator.index),
]


@pytest.mark.parametrize("call, argument, convert", CONVERSIONS)
def test_an_error_raised_by_converting_an_argument_propagates_unchanged(call, argument, convert):
    with pytest.raises(BaseException) as reference:
        convert(argument)
    with pytest.raises(BaseException) as raised:
        call(argument)
    assert type(raised.value) is type(reference.value)
    assert str(raised.value) == str(reference.value)


@pytest.mark.parametrize(
    "call, argument, text",
    [
        (TimeSpan.from_days, "1.5", "TimeSpan.from_days() argument 'days' must be float, not str"),
        (TimeSpan.from_days, None,
         "TimeSpan.from_days() argument 'days' must be float, not NoneType"),
        (set_norad_id, 1.0, "'norad_id' must be int, not float"),
    ],
)
def test_an_argument_of_the_wrong_type_names_the_argument(call, argument, text):
    with pytest.raises(TypeError) as raised:
        call(argument)
    assert str(raised.value) == text


def test_numbers_that_convert_are_taken():
    assert TimeSpan.from_days(Returns(1.5)).in_days() == 1.5
    assert TimeSpan.from_days(3).in_days() == 3.0
    sat = Satellite()
    sat.norad_id = Returns(25544)
    assert sat.norad_id == 25544


# ---- allocation failures -----------------------------------------------------------------------

class Claims:
    """A sequence that claims `length` items and holds none."""

    def __init__(self, length):
        self.length = length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        raise IndexError(index)


# Lists whose claimed length no vector can hold: beyond the largest size a vector may ask for
# (2 ** 62 items), or within it but beyond any address space (2 ** 45 items of 16 bytes or more).
ALLOCATIONS = {
    "TLE.propagate_batch tles": lambda n: TLE.propagate_batch(Claims(n), []),
    "TLE.propagate_batch epochs": lambda n: TLE.propagate_batch([], Claims(n)),
    "TLE.propagate_to_epochs": lambda n: TLE.from_lines(*ISS).propagate_to_epochs(Claims(n)),
    "Satellite.get_observatory_access_report": lambda n: iss().get_observatory_access_report(
        Claims(n), EPOCH, EPOCH + TimeSpan.from_days(1), 10.0, TimeSpan.from_minutes(5)),
}


@pytest.mark.parametrize("length,failure", [(2 ** 62, "vector::reserve"),
                                            (2 ** 45, "std::bad_alloc")])
@pytest.mark.parametrize("name", ALLOCATIONS)
def test_a_list_too_long_to_hold_raises_memory_error_with_a_text(name, length, failure):
    # Regression: the MemoryError of a failed allocation had no text.
    with pytest.raises(MemoryError) as raised:
        ALLOCATIONS[name](length)
    assert str(raised.value) == f"Out of memory: an allocation failed ({failure})"


# ---- registration of a submodule ---------------------------------------------------------------

# Replaces the import of `sys` seen by code run with the globals of __main__ (as the statements
# of the submodule registration are) by one that refuses it while refusals are left.
REFUSE_SYS = """
    import builtins, sys, __main__
    real_import = builtins.__import__

    def refusing_import(name, *args, **kwargs):
        if name == "sys" and REFUSALS:
            REFUSALS.pop()
            raise ImportError("sys refused")
        return real_import(name, *args, **kwargs)

    __main__.__builtins__ = dict(vars(builtins), __import__=refusing_import)
"""

STDERR_WITHOUT_FLUSH = """
    class Stderr:
        def write(self, text):
            return len(text)

        def flush(self):
            raise OSError("stderr cannot flush")

    sys.stderr = Stderr()
"""

STATEMENT = "import sys; sys.modules['selvarin._selvarin.enums'] = enums"

# Each case: the refusals, more set-up, and the error the flush ends with.
FLUSH_FAILURES = {
    "flush cannot import sys": ("[1, 1]", "", "ImportError: sys refused"),
    "flush of stderr fails": ("[1]", STDERR_WITHOUT_FLUSH, "OSError: stderr cannot flush"),
}


@pytest.mark.parametrize("name", FLUSH_FAILURES)
def test_a_failed_flush_after_a_failed_registration_still_raises_the_fault(fresh_python, name):
    refusals, setup, context = FLUSH_FAILURES[name]
    out = fresh_python(f"REFUSALS = {refusals}\n" + textwrap.dedent(REFUSE_SYS)
                       + textwrap.dedent(setup) + textwrap.dedent("""
        try:
            import selvarin
        except BaseException as error:
            cause = error.__context__
            print(type(error).__module__, type(error).__name__, str(error), sep="|")
            print(f"{type(cause).__name__}: {cause}")
        else:
            print("imported")
        sys.stderr = sys.__stderr__
    """))
    assert out.splitlines() == [f"selvarin|Fault|{STATEMENT}", context]


# ---- signatures --------------------------------------------------------------------------------

PROBE = object()
PARSER_ERRORS = ("unexpected keyword argument", "missing required argument", "positional argument")


def iss_tle():
    return TLE.from_lines(*ISS)


# An instance of every class with methods of its own, to call those methods on.
INSTANCES = {
    "TimeSpan": lambda: TimeSpan.from_days(1.0),
    "Epoch": lambda: EPOCH,
    "TimeComponents": lambda: EPOCH.to_time_components(),
    "TLE": iss_tle,
    "CartesianState": lambda: iss_tle().get_state_at_epoch(EPOCH),
    "CartesianVector": lambda: iss_tle().get_state_at_epoch(EPOCH).position,
    "KeplerianState": lambda: iss_tle().get_keplerian_state_at_epoch(EPOCH),
    "KeplerianElements": lambda: KeplerianElements(6778.0, 0.001, 51.6, 10.0, 20.0, 30.0),
    "EquinoctialElements":
        lambda: KeplerianElements(6778.0, 0.001, 51.6, 10.0, 20.0, 30.0).to_equinoctial(),
    "SphericalVector": lambda: iss_tle().get_state_at_epoch(EPOCH).position.to_spherical(),
    "Ephemeris": lambda: iss().get_ephemeris(EPOCH, EPOCH + TimeSpan.from_days(1),
                                             TimeSpan.from_minutes(10)),
    "Satellite": iss,
    "Observatory": lambda: Observatory(10.0, 20.0, 0.1),
    "InertialPropagator": lambda: InertialPropagator.from_tle(iss_tle()),
    "BatchPropagator": BatchPropagator,
    "TLECatalog": TLECatalog,
    "Constellation": Constellation,
    "Observation": lambda: Observation(Sensor(0.001), EPOCH, TopocentricElements(10.0, 20.0),
                                       CartesianVector(6378.0, 0.0, 0.0)),
    "ObservationCollection": lambda: ObservationCollection([Observation(
        Sensor(0.001), EPOCH, TopocentricElements(10.0, 20.0), CartesianVector(6378.0, 0.0, 0.0))]),
    "BatchLeastSquares": lambda: BatchLeastSquares([INSTANCES["Observation"]()], iss()),
    "Covariance": lambda: INSTANCES["BatchLeastSquares"]().covariance,
}


def constructible(cls):
    try:
        cls()
    except TypeError as error:
        return str(error) != f"cannot create '{cls.__name__}' instances"
    return True


def public_callables():
    """Every public callable of the module: (name, class name or None, attribute or None, the
    callable). A class stands for its constructor."""
    for name in m.__all__:
        value = getattr(m, name)
        if not isinstance(value, types.ModuleType):
            yield name, None, None, value
            continue
        for member in value.__all__:
            item = getattr(value, member)
            if not isinstance(item, type):
                yield f"{name}.{member}", None, None, item
                continue
            if constructible(item):
                yield f"{name}.{member}", None, None, item
            for attribute, raw in vars(item).items():
                if attribute.startswith("_"):
                    continue
                if isinstance(raw, staticmethod):
                    yield f"{name}.{member}.{attribute}", None, None, getattr(item, attribute)
                elif callable(raw):
                    yield f"{name}.{member}.{attribute}", member, attribute, raw


CALLABLES = {name: rest for name, *rest in public_callables()}
# The defaults signatures show other than None: the value the call applies when the argument is
# left out (test_tle.py checks that it does).
SHOWN_DEFAULTS = {"elements.TLE.from_elements": {"norad_id": 99999, "designator": ""}}


@pytest.mark.parametrize("name", CALLABLES)
def test_every_callable_has_a_signature_of_its_arguments(name):
    owner, attribute, function = CALLABLES[name]
    parameters = list(inspect.signature(function).parameters.values())
    if owner is not None:
        # An unbound method: the object, positional only, then the arguments.
        assert parameters[0].name == "self"
        assert parameters[0].kind is inspect.Parameter.POSITIONAL_ONLY
        parameters = parameters[1:]
        assert owner in INSTANCES, f"INSTANCES needs an instance of {owner} to call it on"
        function = getattr(INSTANCES[owner](), attribute)
        assert list(inspect.signature(function).parameters.values()) == parameters
    for parameter in parameters:
        assert parameter.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD, parameter
        shown = SHOWN_DEFAULTS.get(name, {}).get(parameter.name)
        assert parameter.default in (inspect.Parameter.empty, shown), parameter
    # The toolkit takes the arguments the signature names, and no other.
    names = {parameter.name: PROBE for parameter in parameters}
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'not_an_argument'"):
        function(**names, not_an_argument=PROBE)
    if names:
        try:
            function(**names)
        except TypeError as error:
            assert not any(text in str(error) for text in PARSER_ERRORS), error
        except Exception:
            pass


def test_signatures_show_defaults_and_help_shows_them():
    assert str(inspect.signature(TLE.from_lines)) == "(line_1, line_2, line_3=None)"
    assert str(inspect.signature(TLE.get_state_at_epoch)) == "(self, /, epoch)"
    assert str(inspect.signature(iss_tle().get_state_at_epoch)) == "(epoch)"
    assert str(inspect.signature(Observatory)) == "(latitude, longitude, altitude)"
    assert str(inspect.signature(m.set_thread_count)) == "(count)"
    assert str(inspect.signature(TLE.from_elements)) == (
        "(keplerian_state, norad_id=99999, name=None, classification=None, designator='', "
        "force_properties=None)")
    assert {name: {parameter.name: parameter.default
                   for parameter in inspect.signature(CALLABLES[name][2]).parameters.values()
                   if parameter.default not in (inspect.Parameter.empty, None)}
            for name in SHOWN_DEFAULTS} == SHOWN_DEFAULTS
    assert TLE.from_lines.__doc__.startswith("Parses two element lines")
    text = pydoc.render_doc(TLE.from_lines, renderer=pydoc.plaintext)
    assert text.count("from_lines(line_1, line_2, line_3=None)") == 1
