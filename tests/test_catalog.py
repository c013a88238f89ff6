import math
import re
import sys
from pathlib import Path

import erfa
import numpy as np
import pytest
import sgp4 as reference_sgp4
from sgp4.api import Satrec

import selvarin
from selvarin._selvarin import catalogs
from selvarin._selvarin.catalogs import TLECatalog
from selvarin._selvarin.elements import KeplerianElements, KeplerianState, OrbitPlotData, TLE
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.time import Epoch, TimeSpan

from conftest import run_python

JD_OF_DS50_ORIGIN = 2433281.5
MU_WGS72 = 398600.8
RE_WGS72, F_WGS72 = 6378.135, 1 / 298.26

ISS = ("1 25544U 98067A   24001.50000000  .00016717  00000-0  30571-3 0  9993",
       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.49815325432109")
HST = ("1 20580U 90037B   24001.25000000  .00001234  00000-0  61234-4 0  9991",
       "2 20580  28.4698 123.4567 0002345 210.9876 149.0123 15.21234567123456")


def verification_pairs():
    """The element lines of the sgp4 package's verification set, cut to 69 columns, for the
    cases this system registers (one is refused by SGP4 at its epoch; see test_tle.py)."""
    path = Path(reference_sgp4.__file__).parent / "SGP4-VER.TLE"
    lines = [l[:69] for l in path.read_text().splitlines() if l[:1] in "12"]
    pairs = []
    for first, second in zip(lines[0::2], lines[1::2]):
        try:
            TLE.from_lines(first, second)
        except ValueError:
            continue
        pairs.append((first, second))
    return pairs


PAIRS = verification_pairs()


def name_of(k):
    # Alternate both name-line forms: with the leading "0 " and plain, padded with blanks.
    return f"0 CASE {k}  " if k % 2 == 0 else f"  CASE {k}"


def write_tle_file(path, pairs, named, line_end):
    lines = []
    for k, (first, second) in enumerate(pairs):
        if named:
            lines.append(name_of(k))
        lines += [first, second]
    path.write_bytes((line_end.join(lines) + line_end).encode())
    return path


def same_fields(a, b):
    assert (a.lines, a.name, a.norad_id, a.classification, a.designator, a.type) == \
           (b.lines, b.name, b.norad_id, b.classification, b.designator, b.type)
    assert a.epoch.days_since_1950 == b.epoch.days_since_1950
    assert (a.semi_major_axis, a.eccentricity, a.inclination, a.raan, a.argument_of_perigee,
            a.mean_anomaly, a.b_star, a.mean_motion_dot, a.mean_motion_dot_dot) == \
           (b.semi_major_axis, b.eccentricity, b.inclination, b.raan, b.argument_of_perigee,
            b.mean_anomaly, b.b_star, b.mean_motion_dot, b.mean_motion_dot_dot)


def agrees_with_satrec(tle, first, second):
    sat = Satrec.twoline2rv(first, second)
    assert tle.norad_id == sat.satnum
    epoch = (sat.jdsatepoch - JD_OF_DS50_ORIGIN) + sat.jdsatepochF
    assert abs(tle.epoch.days_since_1950 - epoch) < 1e-9, (first, tle.epoch.days_since_1950, epoch)
    for got, want in [(tle.inclination, sat.inclo), (tle.raan, sat.nodeo),
                      (tle.argument_of_perigee, sat.argpo), (tle.mean_anomaly, sat.mo)]:
        assert abs(math.radians(got) - want) < 1e-12, (first, got, math.degrees(want))
    assert tle.eccentricity == pytest.approx(sat.ecco, rel=1e-15, abs=1e-15)
    assert tle.mean_motion == pytest.approx(sat.no_kozai * 1440 / (2 * math.pi), rel=1e-12)
    assert tle.b_star == pytest.approx(sat.bstar, rel=1e-12, abs=1e-20)


# ---- reading TLE files --------------------------------------------------------------------

@pytest.mark.parametrize("named", [False, True], ids=["two-line", "three-line"])
@pytest.mark.parametrize("line_end", ["\n", "\r\n"], ids=["LF", "CRLF"])
def test_each_tle_of_a_verification_file_agrees_with_from_lines_and_satrec(tmp_path, named,
                                                                           line_end):
    path = write_tle_file(tmp_path / "set.tle", PAIRS, named, line_end)
    catalog = TLECatalog.from_tle_file(str(path))
    assert catalog.count == len(PAIRS) and catalog.name == str(path)
    # The set holds repeated cases, so each written line pair maps to a list of TLEs.
    by_lines = {}
    for key in catalog.keys():
        by_lines.setdefault(catalog[key].lines, []).append(catalog[key])
    for k, (first, second) in enumerate(PAIRS):
        want = TLE.from_lines(name_of(k), first, second) if named else TLE.from_lines(first, second)
        candidates = by_lines[want.lines]
        got = next(t for t in candidates if t.name == want.name)
        candidates.remove(got)
        same_fields(got, want)
        assert got.name == (f"CASE {k}" if named else None)
        agrees_with_satrec(got, first, second)


def test_a_crlf_file_reads_like_the_same_file_with_lf(tmp_path):
    lf = TLECatalog.from_tle_file(str(write_tle_file(tmp_path / "lf.tle", PAIRS, True, "\n")))
    crlf = TLECatalog.from_tle_file(str(write_tle_file(tmp_path / "crlf.tle", PAIRS, True, "\r\n")))
    assert sorted((lf[k].lines, lf[k].name) for k in lf.keys()) == \
           sorted((crlf[k].lines, crlf[k].name) for k in crlf.keys())


@pytest.mark.parametrize("content, names", [
    ("0 ISS (ZARYA)   \n{0}\n{1}\nHUBBLE\n{2}\n{3}\n", {"ISS (ZARYA)", "HUBBLE"}),
    ("0 \n{0}\n{1}\n   SPACED  \n{2}\n{3}", {"", "SPACED"}),
    ("{0}\n{1}\n{2}\n{3}\n", {None}),
    ("{0}\r\n{1}\r\n{2}\r\n{3}", {None}),
], ids=["three-line", "empty-and-trimmed-names", "two-line", "two-line-crlf-no-final-end"])
def test_layouts_and_name_lines(tmp_path, content, names):
    path = tmp_path / "x.tle"
    path.write_bytes(content.format(*ISS, *HST).encode())  # as written: no newline translation
    catalog = TLECatalog.from_tle_file(str(path))
    assert catalog.count == 2
    assert {catalog[k].name for k in catalog.keys()} == names
    assert {catalog[k].norad_id for k in catalog.keys()} == {25544, 20580}


def test_the_catalogue_is_named_after_the_path_as_given(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    Path("here.tle").write_text("\n".join(ISS))
    assert TLECatalog.from_tle_file("here.tle").name == "here.tle"
    assert TLECatalog.from_tle_file("./here.tle").name == "./here.tle"


# ---- bad input: every failure names the file; nothing is returned -------------------------

def bad_utf8_after_a_good_group():
    return ("\n".join(ISS) + "\n").encode() + b"\xff\xfe broken\n" + ("\n".join(HST)).encode()


# (case, file bytes or None for no file, exception, message with {path} for the path)
BAD_INPUTS = [
    ("missing-file", None, selvarin.Fault, r"Unable to open file {path}: No such file"),
    ("empty", b"", selvarin.Fault, r"A TLE file needs at least two lines; {path} has 0"),
    ("one-line", ISS[0].encode(), selvarin.Fault,
     r"A TLE file needs at least two lines; {path} has 1"),
    ("bad-layout-digit", f"{ISS[0]}\n3{ISS[1][1:]}\n".encode(), ValueError,
     r"Invalid TLE format in {path}"),
    ("letter-layout", b"NAME\nX\n", ValueError, r"Invalid TLE format in {path}"),
    ("empty-second-line", f"{ISS[0]}\n\n{ISS[1]}\n".encode(), selvarin.Fault,
     r"The layout of {path} cannot be told: its second line is empty"),
    ("multi-byte-second-line", "NAME\n\u00e9\nX\n".encode(), selvarin.Fault,
     r"The layout of {path} cannot be told: its second line starts with a multi-byte"),
    ("invalid-utf8", bad_utf8_after_a_good_group(), ValueError,
     r"Invalid UTF-8 text in {path} at line 3"),
    ("invalid-utf8-in-a-name", b"\xc3(\n" + "\n".join(ISS).encode(), ValueError,
     r"Invalid UTF-8 text in {path} at line 1"),
    ("malformed-group", f"{ISS[0]}\n{ISS[1]}\n1 garbage\n2 garbage\n".encode(), selvarin.Fault,
     r"Invalid TLE lines: .* \(in {path} at line 3\)"),
    ("short-last-group", "\n".join(ISS + HST[:1]).encode(), selvarin.Fault,
     r"Incomplete TLE group at the end of {path}: the group at line 3 has 1 of 2 lines"),
    ("one-blank-last-line", ("\n".join(ISS) + "\n\n").encode(), selvarin.Fault,
     r"Incomplete TLE group at the end of {path}: the group at line 3 has 1 of 2 lines"),
    ("blank-last-group", ("\n".join(ISS) + "\n\n\n").encode(), selvarin.Fault,
     r"Invalid TLE lines: .* \(in {path} at line 3\)"),
    ("short-named-group", f"A\n{ISS[0]}\n{ISS[1]}\nB\n{HST[0]}\n".encode(), selvarin.Fault,
     r"Incomplete TLE group at the end of {path}: the group at line 4 has 2 of 3 lines"),
    # Lines are read one at a time, each at most 4096 bytes without its LF or CR LF.
    ("long-first-line", b"x" * 4097, ValueError,
     r"Line longer than 4096 bytes in {path} at line 1$"),
    ("long-line-after-a-group", ("\n".join(ISS) + "\n").encode() + b"0" * 10**6 + b"\n" +
     "\n".join(HST).encode(), ValueError, r"Line longer than 4096 bytes in {path} at line 3$"),
    ("long-name-line", b"N" * 4097 + ("\r\n" + "\n".join(ISS)).encode(), ValueError,
     r"Line longer than 4096 bytes in {path} at line 1$"),
    # 4096 bytes: the line is read (and its group then judged), with either line end; a CR
    # that no LF follows is the line's own.
    ("longest-line", ("\n".join(ISS) + "\n").encode() + b"1" * 4096 + b"\n" +
     HST[1].encode(), selvarin.Fault, r"Invalid TLE lines: .* \(in {path} at line 3\)"),
    ("longest-line-and-a-cr", ("\n".join(ISS) + "\n").encode() + b"1" * 4096 + b"\r\n" +
     HST[1].encode(), selvarin.Fault, r"Invalid TLE lines: .* \(in {path} at line 3\)"),
    ("longest-line-and-two-crs", ("\n".join(ISS) + "\n").encode() + b"1" * 4096 +
     b"\r\r\n" + HST[1].encode(), ValueError, r"Line longer than 4096 bytes in {path} at line 3$"),
    ("longest-line-and-a-cr-at-the-end", ("\n".join(ISS) + "\n").encode() + b"1" * 4096 +
     b"\r", ValueError, r"Line longer than 4096 bytes in {path} at line 3$"),
]


@pytest.mark.parametrize("case, content, error, message", BAD_INPUTS,
                         ids=[case[0] for case in BAD_INPUTS])
def test_bad_files_raise_an_error_naming_the_file(tmp_path, case, content, error, message):
    path = tmp_path / f"{case}.tle"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(error) as raised:
        TLECatalog.from_tle_file(str(path))
    assert raised.type is error
    assert re.match(message.format(path=re.escape(str(path))), str(raised.value)), \
        str(raised.value)


@pytest.mark.parametrize("device", ["/dev/zero", "/dev/urandom"])
def test_an_endless_file_is_refused_within_a_second(device):
    # The file was once copied into memory whole before any line was looked at, which ended in
    # MemoryError or the kernel's OOM killer. The child's address space is capped so that such a
    # read fails there quickly instead.
    done = run_python(f"""
        import resource, time
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        import selvarin
        from selvarin._selvarin.catalogs import TLECatalog
        started = time.perf_counter()
        try:
            TLECatalog.from_tle_file({device!r})
        except BaseException as error:
            print(type(error).__name__, time.perf_counter() - started)
            print(error)
        """)
    assert done.returncode == 0, done.stderr
    kind, seconds = done.stdout.split("\n")[0].split()
    message = done.stdout.split("\n", 1)[1].strip()
    assert float(seconds) < 1.0, done.stdout
    if device == "/dev/zero":
        assert (kind, message) == ("ValueError",
                                   "Line longer than 4096 bytes in /dev/zero at line 1")
    else:
        # Random bytes: a line that is not UTF-8 or too long, or a layout that cannot be told.
        assert kind in ("ValueError", "Fault") and device in message, done.stdout


def test_a_path_with_a_zero_byte_is_refused_whole(tmp_path):
    # The operating system would stop at the zero byte and open the file before it.
    (tmp_path / "a.tle").write_text("\n".join(ISS))
    with pytest.raises(ValueError) as raised:
        TLECatalog.from_tle_file(str(tmp_path / "a.tle") + "\0.bak")
    assert str(raised.value) == f"Invalid file path (it holds a zero byte): {tmp_path}/a.tle\\0.bak"


def test_a_group_the_engine_refuses_raises_its_value_error_with_the_place(tmp_path):
    # Case 33334 of the verification set parses but SGP4 refuses it at its epoch.
    path = Path(reference_sgp4.__file__).parent / "SGP4-VER.TLE"
    lines = [l[:69] for l in path.read_text().splitlines() if l[:1] in "12"]
    k = next(i for i in range(0, len(lines), 2) if lines[i][2:7] == "33334")
    bad = tmp_path / "refused.tle"
    bad.write_text("\n".join(ISS + (lines[k], lines[k + 1]) + HST) + "\n")
    with pytest.raises(ValueError, match=rf"SGP4 error 3.*\(in {bad} at line 3\)$"):
        TLECatalog.from_tle_file(str(bad))


def test_a_good_file_reads_after_failed_reads(tmp_path):
    for case, content, error, _ in BAD_INPUTS:
        path = tmp_path / f"{case}.tle"
        if content is not None:
            path.write_bytes(content)
        with pytest.raises(error):
            TLECatalog.from_tle_file(str(path))
    good = tmp_path / "good.tle"
    good.write_text("\n".join(ISS + HST))
    assert TLECatalog.from_tle_file(str(good)).count == 2


def test_mutated_files_never_crash(tmp_path):
    import random
    rng = random.Random(12)
    base = f"0 ISS\n{ISS[0]}\n{ISS[1]}\nHUBBLE\n{HST[0]}\n{HST[1]}\n".encode()
    path = tmp_path / "mutated.tle"
    outcomes = set()
    for _ in range(300):
        data = bytearray(base)
        for _ in range(rng.randint(1, 4)):
            k = rng.randrange(len(data))
            choice = rng.random()
            if choice < 0.4:
                data[k] = rng.randrange(256)
            elif choice < 0.7:
                del data[k]
            else:
                data.insert(k, rng.choice(b"\r\n0129 -+.\xc3\xff"))
        path.write_bytes(bytes(data))
        try:
            outcomes.add(TLECatalog.from_tle_file(str(path)).count)
        except (ValueError, selvarin.Fault) as error:
            assert str(path) in str(error), str(error)
            outcomes.add(type(error).__name__)
    assert {"ValueError", "Fault"} <= outcomes


# ---- the catalogue ------------------------------------------------------------------------

def kozai_tle(name, norad_id, a=7000.0, e=0.001, i=51.6, raan=10.0, argp=20.0, m=30.0):
    state = KeplerianState(Epoch.from_days_since_1950(27000.25, TimeSystem.UTC),
                           KeplerianElements(a, e, i, raan, argp, m), ReferenceFrame.TEME,
                           KeplerianType.MeanKozaiGP)
    return TLE.from_elements(state, norad_id=norad_id, name=name)


def test_an_empty_catalogue():
    catalog = TLECatalog()
    assert (catalog.name, catalog.count, catalog.keys()) == (None, 0, [])
    plot = catalog.get_plot_data()
    assert isinstance(plot, OrbitPlotData)
    assert plot.satellite_id == "TLE Catalog" and plot.epochs == [] and plot.latitudes == []
    assert catalog.get("nothing") is None and catalog.get_by_norad_id(25544) is None


def test_keyed_access():
    catalog = TLECatalog()
    first, second = kozai_tle("ALPHA", 1), kozai_tle("ALPHA", 2)
    catalog.add(first)
    catalog.add(second)
    catalog.add(kozai_tle("BETA", 3))
    assert catalog.count == 2 and sorted(catalog.keys()) == ["ALPHA", "BETA"]
    assert catalog["ALPHA"].norad_id == 2 and catalog.get("ALPHA").norad_id == 2
    assert catalog.get_by_norad_id(3).id == "BETA" and catalog.get_by_norad_id(1) is None
    catalog.remove("GAMMA")
    assert catalog.count == 2
    catalog.remove("BETA")
    assert catalog.keys() == ["ALPHA"]
    catalog.name = "mine"
    catalog.clear()
    assert (catalog.count, catalog.keys(), catalog.name) == (0, [], "mine")


def test_a_stored_tle_keeps_its_registration_after_the_original_is_gone():
    catalog = TLECatalog()
    tle = TLE.from_lines(*ISS)
    key = tle.id
    catalog.add(tle)
    want = tle.get_state_at_epoch(tle.epoch + TimeSpan.from_hours(1)).position
    del tle
    got = catalog[key].get_state_at_epoch(catalog[key].epoch + TimeSpan.from_hours(1)).position
    assert (got.x, got.y, got.z) == (want.x, want.y, want.z)


def test_argument_errors():
    catalog = TLECatalog()
    with pytest.raises(KeyError) as raised:
        catalog["missing"]
    assert raised.value.args == ("Invalid key: missing",)
    with pytest.raises(TypeError, match="satellite_id"):
        catalog[1]
    with pytest.raises(TypeError, match="satellite_id"):
        catalog.get(1)
    with pytest.raises(TypeError, match="tle"):
        catalog.add("not a tle")
    with pytest.raises(OverflowError):
        catalog.get_by_norad_id(2 ** 31)
    with pytest.raises(TypeError, match="file_path"):
        TLECatalog.from_tle_file(None)
    with pytest.raises(TypeError, match="name"):
        catalog.name = None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del catalog.name
    with pytest.raises(AttributeError):
        catalog.count = 3
    with pytest.raises(TypeError):
        TLECatalog("x")


def test_the_submodule_and_its_class():
    assert catalogs.__all__ == ["TLECatalog"] and catalogs.__name__ == "catalogs"
    assert sys.modules["selvarin._selvarin.catalogs"] is catalogs
    assert TLECatalog.__module__ == "selvarin._selvarin.catalogs"
    assert TLECatalog.get_by_norad_id.__doc__.startswith(
        "Get a TLE by its NORAD catalog number (e.g., 25544 for ISS)")


def test_a_copy_outlives_its_entry():
    catalog = TLECatalog()
    catalog.add(kozai_tle("ALPHA", 1))
    tle = catalog["ALPHA"]
    catalog.remove("ALPHA")
    assert tle.id == "ALPHA" and catalog.count == 0


def test_key_order_is_seeded_per_process():
    code = """
        from selvarin._selvarin.catalogs import TLECatalog
        from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
        from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
        from selvarin._selvarin.time import Epoch
        state = KeplerianState(Epoch.from_days_since_1950(27000.0, TimeSystem.UTC),
                               KeplerianElements(7000.0, 0.001, 51.6, 0.0, 0.0, 0.0),
                               ReferenceFrame.TEME, KeplerianType.MeanKozaiGP)
        catalog = TLECatalog()
        for k in range(40):
            catalog.add(TLE.from_elements(state, norad_id=k + 1, name=f"S{k}"))
        print(",".join(catalog.keys()))
    """
    orders = set()
    for _ in range(3):
        done = run_python(code)
        assert done.returncode == 0, done.stderr
        orders.add(done.stdout.strip())
    assert len(orders) > 1


# ---- plot data against an independent reference ------------------------------------------

def reference_plot_point(tle):
    """Latitude, longitude (degrees), altitude and radius (km) of the TLE's mean elements
    taken as a two-body orbit at its epoch, rotated to Earth-fixed by the IAU 1982 sidereal
    time (UT1 = UTC) and converted to geodetic on the WGS-72 ellipsoid."""
    a, e = tle.semi_major_axis, tle.eccentricity
    i, raan, argp, m = (math.radians(v) for v in
                        (tle.inclination, tle.raan, tle.argument_of_perigee, tle.mean_anomaly))
    big_e = m
    for _ in range(50):
        big_e -= (big_e - e * math.sin(big_e) - m) / (1 - e * math.cos(big_e))
    p = np.array([a * (math.cos(big_e) - e), a * math.sqrt(1 - e * e) * math.sin(big_e), 0.0])

    def rz(t):
        return np.array([[math.cos(t), -math.sin(t), 0], [math.sin(t), math.cos(t), 0], [0, 0, 1]])

    def rx(t):
        return np.array([[1, 0, 0], [0, math.cos(t), -math.sin(t)], [0, math.sin(t), math.cos(t)]])

    teme = rz(raan) @ rx(i) @ rz(argp) @ p
    theta = erfa.gmst82(JD_OF_DS50_ORIGIN, tle.epoch.days_since_1950)
    efg = rz(-theta) @ teme
    longitude, latitude, height = erfa.gc2gde(RE_WGS72, F_WGS72, efg)
    return math.degrees(latitude), math.degrees(longitude), height, float(np.linalg.norm(teme))


def test_plot_points_match_a_two_body_reference(tmp_path):
    path = write_tle_file(tmp_path / "set.tle", PAIRS, False, "\n")
    catalog = TLECatalog.from_tle_file(str(path))
    plot = catalog.get_plot_data()
    assert plot.satellite_id == str(path)
    keys = catalog.keys()
    assert len(plot.epochs) == len(keys) == len(plot.perigee_radii)
    for k, key in enumerate(keys):
        tle = catalog[key]
        latitude, longitude, altitude, radius = reference_plot_point(tle)
        assert plot.epochs[k] == tle.epoch.to_iso()
        assert abs(plot.latitudes[k] - latitude) < 1e-6, (key, plot.latitudes[k], latitude)
        d_lon = (plot.longitudes[k] - longitude + 180) % 360 - 180
        assert abs(d_lon) < 1e-6, (key, plot.longitudes[k], longitude)
        assert abs(plot.altitudes[k] - altitude) < 1e-6, (key, plot.altitudes[k], altitude)
        assert abs(plot.radii[k] - radius) < 1e-6
        a, e = tle.semi_major_axis, tle.eccentricity
        assert (plot.semi_major_axes[k], plot.eccentricities[k], plot.inclinations[k],
                plot.raans[k]) == (a, e, tle.inclination, tle.raan)
        assert plot.apogee_radii[k] == a * (1 + e) and plot.perigee_radii[k] == a * (1 - e)


# ---- the example catalogue ----------------------------------------------------------------

EXAMPLES = Path(__file__).parent.parent / "examples"


def test_the_example_catalogue_is_what_its_script_writes_and_reads_back_line_for_line(tmp_path):
    import importlib.util
    spec = importlib.util.spec_from_file_location("make_catalog", EXAMPLES / "make_catalog.py")
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    script.write(script.make_catalog(), tmp_path / "again.txt")
    assert (tmp_path / "again.txt").read_bytes() == (EXAMPLES / "catalog.txt").read_bytes()

    lines = (EXAMPLES / "catalog.txt").read_text().splitlines()
    written = {(lines[k + 1], lines[k + 2]): lines[k][2:] for k in range(0, len(lines), 3)}
    catalog = TLECatalog.from_tle_file(str(EXAMPLES / "catalog.txt"))
    assert 300 <= catalog.count == len(written) <= 500
    # Our own writer gives back every line with its check digit; the reference reads each.
    assert {catalog[k].lines: catalog[k].name for k in catalog.keys()} == written
    assert len({catalog[k].norad_id for k in catalog.keys()}) == catalog.count
    for first, second in written:
        assert Satrec.twoline2rv(first, second).error == 0
