"""The binding toolkit: call policies, argument conversions, allocation failures, signatures."""
import sys
import threading
import time
from functools import partial

import pytest

from selvarin._selvarin.bodies import Constellation, Observatory, Satellite
from selvarin._selvarin.elements import TLE, TopocentricElements
from selvarin._selvarin.enums import ReferenceFrame, TimeSystem
from selvarin._selvarin.propagation import BatchPropagator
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
