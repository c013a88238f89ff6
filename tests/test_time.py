import datetime as dt
import json
import math

import numpy as np
import pytest

import selvarin
from selvarin._selvarin.enums import TimeSystem
from selvarin._selvarin.time import Epoch, TimeComponents, TimeSpan

from conftest import DATA

astropy_time = pytest.importorskip("astropy.time")
erfa = pytest.importorskip("erfa")
from astropy.utils import iers  # noqa: E402

# Offline: astropy must not try to download Earth-orientation tables.
iers.conf.auto_download = False

JD_OF_DS50_ORIGIN = 2433281.5
MICROSECOND_DAYS = 1e-6 / 86400


def utc(days):
    return Epoch.from_days_since_1950(days, TimeSystem.UTC)


def reference(text, scale="utc"):
    return astropy_time.Time(text, scale=scale, precision=6)


def ds50_of(t):
    return (t.jd1 - JD_OF_DS50_ORIGIN) + t.jd2


# ---- time systems against an independent reference ----------------------------------------

# Instants from 1972 to 2035: year boundaries, leap-second days (inside the leap second too),
# mid-day values.
INSTANTS = [
    "1972-01-01T00:00:00", "1972-06-30T23:59:59.5", "1972-06-30T23:59:60.5",
    "1972-07-01T00:00:00", "1980-03-15T06:30:00", "1990-12-31T23:59:60.25",
    "2000-01-01T12:00:00", "2005-12-31T23:59:59.999", "2008-12-31T23:59:60",
    "2016-12-31T12:00:00", "2016-12-31T23:59:60.999", "2017-01-01T00:00:00.001",
    "2024-02-29T18:45:30.125", "2035-07-04T09:10:11",
]


@pytest.mark.parametrize("text", INSTANTS)
def test_utc_to_tai_and_tt_agree_with_astropy_to_a_microsecond(text):
    ref = reference(text)
    epoch = utc(ds50_of(ref))
    tai = epoch.to_system(TimeSystem.TAI)
    tt = epoch.to_system(TimeSystem.TT)
    assert tai.time_system == TimeSystem.TAI and tt.time_system == TimeSystem.TT
    assert abs(tai.days_since_1950 - ds50_of(ref.tai)) < MICROSECOND_DAYS, text
    assert abs(tt.days_since_1950 - ds50_of(ref.tt)) < MICROSECOND_DAYS, text
    back = tai.to_system(TimeSystem.UTC)
    assert abs(back.days_since_1950 - epoch.days_since_1950) < MICROSECOND_DAYS, text


@pytest.mark.parametrize("text", INSTANTS)
def test_calendar_text_of_a_day_count_agrees_with_astropy(text):
    epoch = utc(ds50_of(reference(text)))
    want = reference(text).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] if not text.endswith(
        ("60", "60.5", "60.25", "60.999")) else None
    components = epoch.to_time_components()
    ref = reference(text)
    ymdhms = ref.ymdhms
    assert (components.year, components.month, components.day, components.hour,
            components.minute) == (ymdhms.year, ymdhms.month, ymdhms.day, ymdhms.hour,
                                   ymdhms.minute)
    assert abs(components.second - ymdhms.second) < 1e-6
    if want is not None:
        assert epoch.to_iso() == want


@pytest.mark.parametrize("year", [1972, 1985, 2000, 2019, 2026, 2035])
def test_fk5_greenwich_angle_is_iau1982_gmst(year):
    for fraction in (0.0, 0.123456, 0.75):
        ref = astropy_time.Time(f"{year}-03-20T00:00:00", scale="ut1") + fraction
        epoch = utc(ds50_of(ref))
        want = ref.sidereal_time("mean", longitude=0, model="IAU1982").radian
        got = epoch.to_fk5_greenwich_angle()
        assert abs(math.remainder(got - want, 2 * math.pi)) < 1e-9, (year, fraction, got, want)
        assert epoch.to_fk5_greenwich_angle() == got


def test_fk4_greenwich_angle_stays_close_to_the_fk5_one():
    # Both angles follow the Earth's rotation; their theories differ by well under a degree
    # over the decades the system serves.
    for days in np.linspace(8000, 31000, 25):
        epoch = utc(days)
        fk4 = epoch.to_fk4_greenwich_angle()
        assert 0 <= fk4 < 2 * math.pi
        assert abs(math.remainder(fk4 - epoch.to_fk5_greenwich_angle(), 2 * math.pi)) < 1e-2


# ---- time constants ---------------------------------------------------------------------

def sample_ut1_minus_utc(mjd):
    for line in (DATA / "time_constants.dat").read_text().splitlines():
        fields = line.split("#")[0].split()
        if fields and int(fields[0]) == mjd:
            return float(fields[2])
    raise KeyError(mjd)


def test_ut1_follows_the_loaded_time_constants(fresh_python):
    mjd = 57750  # 2016-12-26
    ds50 = mjd + 2400000.5 - JD_OF_DS50_ORIGIN
    out = fresh_python(f"""
        from selvarin._selvarin.time import Epoch
        from selvarin._selvarin.enums import TimeSystem
        e = Epoch.from_days_since_1950({ds50!r}, TimeSystem.UTC)
        print(repr((e.to_system(TimeSystem.UT1).days_since_1950 - {ds50!r}) * 86400))
    """, env={"SAAL_ASSET_DIRECTORY": str(DATA)})
    assert float(out) == pytest.approx(sample_ut1_minus_utc(mjd), abs=1e-6)


def test_without_time_constants_ut1_equals_utc(fresh_python, tmp_path):
    out = fresh_python("""
        from selvarin._selvarin.time import Epoch
        from selvarin._selvarin.enums import TimeSystem
        e = Epoch.from_days_since_1950(24465.25, TimeSystem.UTC)
        print(repr(e.to_system(TimeSystem.UT1).days_since_1950))
    """, env={"SAAL_ASSET_DIRECTORY": str(tmp_path)})
    assert float(out) == 24465.25


def test_a_malformed_time_constants_file_fails_the_import_naming_the_line(tmp_path):
    from conftest import run_python

    (tmp_path / "time_constants.dat").write_text("57745 36 -0.40 0.09 0.26\n57746 36 oops 0 0\n")
    done = run_python("import selvarin", env={"SAAL_ASSET_DIRECTORY": str(tmp_path)})
    assert done.returncode != 0
    assert "selvarin.Fault" in done.stderr
    assert "line 2" in done.stderr


# ---- texts on leap-second days -------------------------------------------------------------

# Only a UTC day stretches over its leap second (86401 s); the texts and components of TAI, TT
# and UT1 day counts run on days of 86400 s. Each row is a text of the system's own day on one
# of the leap-second days 2015-06-30 and 2016-12-31; the UTC rows, inside the leap second,
# keep UTC's convention.
LEAP_DAY_TEXTS = [
    (system, f"{day}T{clock}")
    for day in ("2015-06-30", "2016-12-31")
    for system, clock in [
        (TimeSystem.TAI, "12:00:00.000"), (TimeSystem.TAI, "23:59:59.500"),
        (TimeSystem.TT, "12:00:00.000"), (TimeSystem.TT, "23:59:59.500"),
        (TimeSystem.UT1, "12:00:00.000"), (TimeSystem.UT1, "23:59:59.500"),
        (TimeSystem.UTC, "23:59:60.500"),
    ]
]
DTG_METHODS = ["to_dtg_15", "to_dtg_19", "to_dtg_20"]


def sample_ut1_minus_utc_at(mjd):
    """UT1 - UTC (s) at a UTC MJD by the README's rule for the sample time constants: UT1 - TAI
    interpolated linearly between rows, the nearest row's UT1 - UTC outside the table."""
    rows = [[float(f) for f in line.split("#")[0].split()]
            for line in (DATA / "time_constants.dat").read_text().splitlines()]
    rows = [r for r in rows if r]
    if mjd <= rows[0][0]:
        return rows[0][2]
    if mjd >= rows[-1][0]:
        return rows[-1][2]
    (m0, dat0, dut0), (m1, dat1, dut1) = next(
        (a[:3], b[:3]) for a, b in zip(rows, rows[1:]) if a[0] <= mjd < b[0])
    w = (mjd - m0) / (m1 - m0)
    ut1_minus_tai = (1 - w) * (dut0 - dat0) + w * (dut1 - dat1)
    date = astropy_time.Time(mjd, format="mjd", scale="utc").ymdhms
    return ut1_minus_tai + erfa.dat(date.year, date.month, date.day, 0.0)


def reference_instant(system, text):
    """astropy's instant of `text` in `system`; a UT1 one carries the sample's UT1 - UTC, found
    by iterating on the UTC MJD where it applies."""
    scale = system.value.lower()
    if system != TimeSystem.UT1:
        return reference(text, scale)
    mjd = reference(text, "ut1").mjd
    for _ in range(3):
        instant = reference(text, "ut1")
        instant.delta_ut1_utc = sample_ut1_minus_utc_at(mjd)
        mjd = instant.utc.mjd
    return instant


def dtg_texts(iso):
    """The DTG15, DTG19 and DTG20 texts of an epoch text, written from its fields."""
    year, month, day = int(iso[:4]), int(iso[5:7]), int(iso[8:10])
    hhmm, seconds = iso[11:13] + iso[14:16], iso[17:]
    doy = f"{dt.date(year, month, day).timetuple().tm_yday:03}"
    mon = dt.date(year, month, 1).strftime("%b")
    return {"to_dtg_15": f"{iso[2:4]}{doy}{hhmm}{seconds}",
            "to_dtg_19": f"{iso[:4]}{mon}{iso[8:10]}{hhmm}{seconds}",
            "to_dtg_20": f"{iso[:4]}/{doy} {hhmm} {seconds}"}


@pytest.fixture(scope="module")
def leap_day_results():
    """What selvarin makes of each row of LEAP_DAY_TEXTS with the sample time constants loaded
    (in a fresh interpreter, since they load at import): the epoch read from the text and from
    its DTGs, and the texts and components of astropy's UTC instant converted to the system."""
    from conftest import run_python

    rows = [(system.value, text, ds50_of(reference_instant(system, text).utc), dtg_texts(text))
            for system, text in LEAP_DAY_TEXTS]
    done = run_python(f"""
        import json
        from selvarin._selvarin.enums import TimeSystem
        from selvarin._selvarin.time import Epoch
        out = []
        for name, text, utc_days, dtgs in {rows!r}:
            system = getattr(TimeSystem, name)
            epoch = Epoch.from_days_since_1950(utc_days, TimeSystem.UTC).to_system(system)
            c = epoch.to_time_components()
            out.append(dict(
                read=Epoch.from_iso(text, system).days_since_1950,
                read_dtg={{m: Epoch.from_dtg(d, system).days_since_1950 for m, d in dtgs.items()}},
                days=epoch.days_since_1950, iso=epoch.to_iso(),
                components=[c.year, c.month, c.day, c.hour, c.minute, c.second],
                dtg={{m: getattr(epoch, m)() for m in dtgs}}))
        print(json.dumps(out))
    """, env={"SAAL_ASSET_DIRECTORY": str(DATA)})
    assert done.returncode == 0, done.stderr
    return {(system.value, text): got
            for (system, text), got in zip(LEAP_DAY_TEXTS, json.loads(done.stdout))}


@pytest.mark.parametrize("system, text", LEAP_DAY_TEXTS,
                         ids=[f"{s.value}-{t}" for s, t in LEAP_DAY_TEXTS])
def test_texts_on_a_leap_second_day_count_the_systems_own_seconds(system, text,
                                                                  leap_day_results):
    got = leap_day_results[system.value, text]
    want_days = ds50_of(reference_instant(system, text))
    # Text -> epoch, from the epoch text and from each DTG layout.
    assert abs(got["read"] - want_days) < MICROSECOND_DAYS, (got["read"], want_days)
    for method, days in got["read_dtg"].items():
        assert abs(days - want_days) < MICROSECOND_DAYS, (method, days, want_days)
    # Epoch -> text, of astropy's UTC instant converted to the system.
    assert abs(got["days"] - want_days) < MICROSECOND_DAYS, (got["days"], want_days)
    assert got["iso"] == text
    fields = [int(text[:4]), int(text[5:7]), int(text[8:10]), int(text[11:13]), int(text[14:16])]
    assert got["components"][:5] == fields
    assert got["components"][5] == pytest.approx(float(text[17:]), abs=1e-6)
    assert got["dtg"] == dtg_texts(text)


# ---- round trips -------------------------------------------------------------------------

ROUND_TRIP_COMPONENTS = [
    (1950, 1, 1, 0, 0, 0.0), (1999, 12, 31, 23, 59, 59.999), (2000, 1, 1, 0, 0, 0.0),
    (2000, 2, 29, 12, 0, 0.0), (2024, 2, 29, 23, 59, 59.5), (2023, 12, 31, 23, 59, 59.25),
    (2100, 3, 1, 6, 7, 8.875), (1972, 6, 30, 23, 59, 30.0),
]


@pytest.mark.parametrize("components", ROUND_TRIP_COMPONENTS)
def test_components_day_count_components_round_trip(components):
    epoch = Epoch.from_time_components(TimeComponents(*components), TimeSystem.UTC)
    back = epoch.to_time_components()
    assert (back.year, back.month, back.day, back.hour, back.minute) == components[:5]
    assert back.second == pytest.approx(components[5], abs=1e-6)


@pytest.mark.parametrize("components", ROUND_TRIP_COMPONENTS)
def test_iso_text_round_trips(components):
    text = TimeComponents(*components).to_iso()
    assert Epoch.from_iso(text, TimeSystem.UTC).to_iso() == text


@pytest.mark.parametrize("components", ROUND_TRIP_COMPONENTS)
@pytest.mark.parametrize("method", ["to_dtg_15", "to_dtg_17", "to_dtg_19", "to_dtg_20"])
def test_dtg_text_round_trips(components, method):
    if method == "to_dtg_15" and not 1957 <= components[0] <= 2056:
        pytest.skip("a two-digit year reads as 1957 to 2056")
    epoch = Epoch.from_time_components(TimeComponents(*components), TimeSystem.UTC)
    text = getattr(epoch, method)()
    again = Epoch.from_dtg(text, TimeSystem.UTC)
    assert getattr(again, method)() == text
    tolerance = 0.5e-8 if method == "to_dtg_17" else 0.5e-3 / 86400
    assert abs(again.days_since_1950 - epoch.days_since_1950) <= tolerance * 1.0001


def test_dtg_layouts():
    epoch = Epoch.from_iso("2024-03-01T12:30:05.25", TimeSystem.UTC)
    assert epoch.to_dtg_20() == "2024/061 1230 05.250"
    assert epoch.to_dtg_19() == "2024Mar01123005.250"
    assert epoch.to_dtg_17() == "2024/061.52089410"
    assert epoch.to_dtg_15() == "24061123005.250"


@pytest.mark.parametrize("components", [c for c in ROUND_TRIP_COMPONENTS if c[0] >= 1970])
def test_datetime_round_trips_to_the_millisecond(components):
    *ymdhm, second = components
    whole = int(second)
    when = dt.datetime(*ymdhm, whole, round((second - whole) * 1e6), tzinfo=dt.timezone.utc)
    epoch = Epoch.from_datetime(when)
    assert epoch.time_system == TimeSystem.UTC
    assert epoch.to_datetime() == when


# ---- Epoch behaviour -----------------------------------------------------------------------

def test_epochs_compare_exactly_on_raw_day_counts():
    a = utc(27000.5)
    b = Epoch.from_days_since_1950(27000.5, TimeSystem.TAI)
    assert not (a == b) and not (a != b)
    assert not (a < b) and a <= b and a >= b
    assert utc(1.0) < utc(2.0) and utc(2.0) != utc(1.0)
    assert a == utc(27000.5)
    assert not (utc(math.nan) <= utc(math.nan))
    assert (a == 27000.5) is False
    with pytest.raises(TypeError):
        a < 1.0
    with pytest.raises(TypeError):
        hash(a)


def test_adding_and_subtracting_spans_keeps_the_system():
    epoch = Epoch.from_days_since_1950(100.25, TimeSystem.TAI)
    later = epoch + TimeSpan.from_hours(12)
    assert later.days_since_1950 == 100.75 and later.time_system == TimeSystem.TAI
    earlier = epoch - TimeSpan.from_days(0.25)
    assert earlier.days_since_1950 == 100.0 and earlier.time_system == TimeSystem.TAI


def test_subtracting_epochs_converts_the_right_operand():
    tai = Epoch.from_days_since_1950(24000.5, TimeSystem.TAI)
    other = utc(24000.5)
    span = tai - other
    assert span.in_seconds() == pytest.approx(-(other.to_system(TimeSystem.TAI).days_since_1950
                                                - 24000.5) * 86400, abs=1e-6)
    assert (utc(3.0) - utc(1.0)).in_days() == 2.0
    for bad in (Epoch.from_days_since_1950(1.0, TimeSystem.TT),
                Epoch.from_days_since_1950(1.0, TimeSystem.UT1)):
        with pytest.raises(selvarin.Fault, match="not implemented"):
            other - bad


def test_operands_of_other_types():
    epoch = utc(10.0)
    with pytest.raises(TypeError, match="^Unsupported operand type for -$"):
        epoch - 1.0
    with pytest.raises(TypeError):
        1.0 - epoch
    with pytest.raises(TypeError):
        epoch + 1.0


@pytest.mark.parametrize(
    "source, target",
    [(TimeSystem.UT1, TimeSystem.UTC), (TimeSystem.UT1, TimeSystem.UT1),
     (TimeSystem.TT, TimeSystem.TAI), (TimeSystem.TAI, TimeSystem.TT)],
)
def test_unsupported_conversions_raise_runtime_error(source, target):
    epoch = Epoch.from_days_since_1950(25000.0, source)
    with pytest.raises(RuntimeError) as raised:
        epoch.to_system(target)
    assert str(raised.value) == f"Conversion from {source.value} to {target.value} not implemented"


# TAI - UTC before 1960, where the engine holds the offset of 1960 January 1 (ERFA's table).
TAI_MINUS_UTC_BEFORE_1960 = erfa.dat(1960, 1, 1, 0.0) / 86400


# -1.0 (1949-12-30 00:00) is a day count like any other: every supported pair converts it, and
# a conversion whose result is -1.0 succeeds.
@pytest.mark.parametrize("source, target, want", [
    (TimeSystem.UTC, TimeSystem.UTC, -1.0),
    (TimeSystem.UTC, TimeSystem.TAI, -1.0 + TAI_MINUS_UTC_BEFORE_1960),
    (TimeSystem.UTC, TimeSystem.TT, -1.0 + TAI_MINUS_UTC_BEFORE_1960 + 32.184 / 86400),
    (TimeSystem.UTC, TimeSystem.UT1, None),
    (TimeSystem.TAI, TimeSystem.TAI, -1.0),
    (TimeSystem.TAI, TimeSystem.UTC, -1.0 - TAI_MINUS_UTC_BEFORE_1960),
    (TimeSystem.TAI, TimeSystem.UT1, None),
])
def test_a_day_count_of_minus_one_converts(source, target, want):
    converted = Epoch.from_days_since_1950(-1.0, source).to_system(target)
    assert converted.time_system == target
    if want is None:  # UT1 - UTC stays under a second
        assert abs(converted.days_since_1950 + 1.0) < 1.0 / 86400
    else:
        assert abs(converted.days_since_1950 - want) < MICROSECOND_DAYS
    if target == TimeSystem.UTC and source == TimeSystem.TAI:
        # And back: the TAI instant of UTC -1.0 converts to UTC -1.0.
        tai = utc(-1.0).to_system(TimeSystem.TAI)
        assert abs(tai.to_system(TimeSystem.UTC).days_since_1950 + 1.0) < 1e-15


@pytest.mark.parametrize("method", ["to_fk5_greenwich_angle", "to_fk4_greenwich_angle"])
def test_greenwich_angles_of_minus_one_are_the_angles_of_its_ut1_instant(method):
    epoch = utc(-1.0)
    got = getattr(epoch, method)()
    assert 0 <= got < 2 * math.pi
    if method == "to_fk5_greenwich_angle":
        want = erfa.gmst82(JD_OF_DS50_ORIGIN, epoch.to_system(TimeSystem.UT1).days_since_1950)
        assert abs(math.remainder(got - want, 2 * math.pi)) < 1e-12


@pytest.mark.parametrize("a, b, days", [
    (utc(0.0), utc(-1.0), 1.0),
    (utc(-1.0), utc(-1.0), 0.0),
    (Epoch.from_days_since_1950(-1.0, TimeSystem.TAI), utc(-1.0), -TAI_MINUS_UTC_BEFORE_1960),
])
def test_subtraction_of_a_day_count_of_minus_one(a, b, days):
    assert abs((a - b).in_days() - days) < MICROSECOND_DAYS


@pytest.mark.parametrize("system", [TimeSystem.UT1, TimeSystem.TT])
def test_greenwich_angles_of_ut1_and_tt_epochs_fault(system):
    epoch = Epoch.from_days_since_1950(25000.0, system)
    for method in (epoch.to_fk4_greenwich_angle, epoch.to_fk5_greenwich_angle):
        with pytest.raises(selvarin.Fault, match=f"Conversion from {system.value} to UT1"):
            method()


def test_epoch_text_reads_the_raw_day_count_whatever_the_system():
    tt = Epoch.from_iso("2000-01-01T00:00:00", TimeSystem.TT)
    assert tt.time_system == TimeSystem.TT
    assert tt.days_since_1950 == Epoch.from_iso("2000-01-01T00:00:00Z", TimeSystem.UTC).days_since_1950
    assert tt.to_iso() == "2000-01-01T00:00:00.000"
    assert tt.to_datetime() == dt.datetime(2000, 1, 1, tzinfo=dt.timezone.utc)


# 0.4 ms before a minute, an hour, a day and a year, and before the end of a leap second and of
# the day before one. Want: astropy's text at millisecond precision.
@pytest.mark.parametrize("text", [
    "2024-03-01T12:30:59.9996", "2024-03-01T12:59:59.9996", "2024-02-29T23:59:59.9996",
    "2023-12-31T23:59:59.9996", "2016-12-31T23:59:60.9996", "2016-12-30T23:59:59.9996",
    "2016-12-31T23:58:59.9996",
])
def test_epoch_text_rounds_before_splitting_so_seconds_never_read_sixty(text):
    want = astropy_time.Time(text, scale="utc", precision=3).isot
    epoch = Epoch.from_iso(text, TimeSystem.UTC)
    assert epoch.to_iso() == want
    assert epoch.to_datetime().isoformat(timespec="milliseconds") == want + "+00:00"


# In the last minute of a day that ends in a leap second the minute holds 61 seconds: a second
# just below 60 rounds into the leap second, not into the next day.
@pytest.mark.parametrize("text", [
    "2016-12-31T23:59:59.9996", "1972-06-30T23:59:59.9996", "1990-12-31T23:59:59.9999",
    "2015-06-30T23:59:59.9997",
])
def test_epoch_text_carries_into_a_leap_second(text):
    want = astropy_time.Time(text, scale="utc", precision=3).isot
    assert want.endswith("23:59:60.000")
    assert Epoch.from_iso(text, TimeSystem.UTC).to_iso() == want


def test_from_iso_accepts_a_trailing_z_and_fractional_seconds():
    epoch = Epoch.from_iso("2024-03-01T12:30:15.5Z", TimeSystem.UTC)
    assert epoch.to_iso() == "2024-03-01T12:30:15.500"
    assert epoch.day_of_year == pytest.approx(61 + (12.5 * 3600 + 15.5) / 86400)


@pytest.mark.parametrize("text", [
    "2024-03-01T12:30:15+00:00", "2024-03-01 12:30:15", "-2024-03-01T12:30:15",
    "2024-03T12:30:15", "2024-03-01T12:30", "2024-03-01T12:30:1 5", "", "T",
    "2024-03-01T12:30:.", "2024-03-01T12:30:1e", "99999999999-01-01T00:00:00",
])
def test_unparsable_iso_text_faults(text):
    with pytest.raises(selvarin.Fault):
        Epoch.from_iso(text, TimeSystem.UTC)
    with pytest.raises(selvarin.Fault):
        TimeComponents.from_iso(text)


def test_from_iso_reads_only_the_parts_it_needs():
    c = TimeComponents.from_iso("2024-03-01-07T12:30:15.5:99Tjunk")
    assert (c.year, c.month, c.day, c.hour, c.minute, c.second) == (2024, 3, 1, 12, 30, 15.5)
    assert math.isinf(TimeComponents.from_iso("2024-03-01T12:30:Infinity").second)


def test_from_datetime_takes_aware_values_in_utc():
    plus_two = dt.datetime(2024, 3, 1, 14, 0, 0, tzinfo=dt.timezone(dt.timedelta(hours=2)))
    assert Epoch.from_datetime(plus_two).to_iso() == "2024-03-01T12:00:00.000"
    micro = dt.datetime(2024, 3, 1, 12, 0, 0, 250000, tzinfo=dt.timezone.utc)
    assert Epoch.from_datetime(micro).to_iso() == "2024-03-01T12:00:00.250"
    with pytest.raises(TypeError, match="^Expected datetime.datetime instance$"):
        Epoch.from_datetime(dt.date(2024, 3, 1))


def test_now_is_close_to_the_clock():
    before = dt.datetime.now(dt.timezone.utc)
    now = Epoch.now()
    assert now.time_system == TimeSystem.UTC
    assert abs((now.to_datetime() - before).total_seconds()) < 5


def test_from_dtg_of_unreadable_text_still_gives_an_epoch():
    epoch = Epoch.from_dtg("not a date", TimeSystem.TAI)
    assert epoch.time_system == TimeSystem.TAI
    assert isinstance(epoch.days_since_1950, float)


@pytest.mark.parametrize("days", [math.nan, math.inf, -math.inf, 1e300, -1e300])
def test_non_finite_and_huge_day_counts_never_crash(days):
    epoch = utc(days)
    for call in (epoch.to_iso, epoch.to_dtg_15, epoch.to_dtg_17, epoch.to_dtg_19,
                 epoch.to_dtg_20, epoch.to_time_components, epoch.to_fk4_greenwich_angle,
                 epoch.to_fk5_greenwich_angle, lambda: epoch.day_of_year):
        call()
    for system in TimeSystem.UTC, TimeSystem.TAI, TimeSystem.UT1, TimeSystem.TT:
        try:
            epoch.to_system(system)
        except RuntimeError:
            pass


def test_time_system_is_a_new_equal_instance():
    epoch = Epoch.from_days_since_1950(1.0, TimeSystem.TAI)
    assert epoch.time_system == TimeSystem.TAI
    assert epoch.time_system is not TimeSystem.TAI
    assert epoch.time_system.value == TimeSystem.TAI.value


@pytest.mark.parametrize("call, text", [
    (lambda: Epoch.from_days_since_1950("1", TimeSystem.UTC),
     "Epoch.from_days_since_1950() argument 'days_since_1950' must be float, not str"),
    (lambda: Epoch.from_days_since_1950(1.0, 0),
     "Epoch.from_days_since_1950() argument 'time_system' must be TimeSystem, not int"),
    (lambda: utc(1.0).to_system("UTC"),
     "Epoch.to_system() argument 'time_system' must be TimeSystem, not str"),
    (lambda: Epoch.from_time_components(None, TimeSystem.UTC),
     "Epoch.from_time_components() argument 'components' must be TimeComponents, not NoneType"),
    (lambda: TimeSpan.from_hours([1]), "TimeSpan.from_hours() argument 'hours' must be float, not list"),
    (lambda: TimeComponents(2024, 1.5, 1, 0, 0, 0.0),
     "TimeComponents() argument 'month' must be int, not float"),
    (lambda: Epoch(), "cannot create 'Epoch' instances"),
    (lambda: TimeSpan(), "cannot create 'TimeSpan' instances"),
])
def test_wrong_argument_types_raise_type_error_naming_the_argument(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text


def test_keyword_arguments_are_accepted():
    epoch = Epoch.from_days_since_1950(time_system=TimeSystem.TAI, days_since_1950=3.5)
    assert (epoch.days_since_1950, epoch.time_system) == (3.5, TimeSystem.TAI)


# ---- TimeSpan ------------------------------------------------------------------------------

def test_time_span_units():
    span = TimeSpan.from_minutes(90)
    assert span.in_hours() == pytest.approx(1.5, rel=1e-15)
    assert span.in_seconds() == pytest.approx(5400, rel=1e-15)
    assert TimeSpan.from_seconds(86400).in_days() == pytest.approx(1.0, rel=1e-15)
    assert TimeSpan.from_days(2.0).in_minutes() == 2880.0
    assert TimeSpan.from_hours(1) != TimeSpan.from_hours(1)  # identity comparison
    hash(span)


# ---- TimeComponents --------------------------------------------------------------------------

def test_time_components_repr_str_and_equality():
    c = TimeComponents(2024, 1, 1, 0, 0, 5.0)
    assert repr(c) == "TimeComponents(year=2024, month=1, day=1, hour=0, minute=0, second=5)"
    assert str(c) == c.to_iso() == "2024-01-01T00:00:05.000"
    assert repr(TimeComponents(2024, 1, 1, 0, 0, 5.25)).endswith("second=5.25)")
    assert c == TimeComponents(2024, 1, 1, 0, 0, 5.0)
    assert c != TimeComponents(2024, 1, 1, 0, 0, 5.5)
    assert not (TimeComponents(1, 1, 1, 1, 1, math.nan) == TimeComponents(1, 1, 1, 1, 1, math.nan))
    assert (c == "x") is False
    with pytest.raises(TypeError):
        c < c
    with pytest.raises(TypeError):
        hash(c)


def test_time_components_are_stored_unchecked_and_passed_on_unchanged():
    c = TimeComponents(2024, 13, 40, 25, 61, 75.0)
    assert (c.month, c.day, c.hour, c.minute, c.second) == (13, 40, 25, 61, 75.0)
    epoch = Epoch.from_time_components(c, TimeSystem.UTC)
    assert math.isfinite(epoch.days_since_1950)


def test_time_components_setters_and_deletion():
    c = TimeComponents(year=2024, month=1, day=2, hour=3, minute=4, second=5.5)
    c.year = 1999
    c.second = 7
    assert (c.year, c.second) == (1999, 7.0)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del c.year
    with pytest.raises(OverflowError):
        c.month = 2**31
    with pytest.raises(TypeError, match="'day' must be int, not str"):
        c.day = "1"
    assert c.day == 2
    # A getter returns a copy: changing it never changes the owner.
    epoch = utc(27000.0)
    comps = epoch.to_time_components()
    comps.year = 1
    assert epoch.to_time_components().year != 1
