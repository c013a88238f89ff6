import numpy as np
import pytest
from sgp4.api import Satrec, SatrecArray

from selvarin._selvarin.bodies import Constellation, Satellite
from selvarin._selvarin.catalogs import TLECatalog
from selvarin._selvarin.elements import KeplerianElements, KeplerianState, TLE
from selvarin._selvarin.enums import KeplerianType, ReferenceFrame, TimeSystem
from selvarin._selvarin.propagation import PropagationBackend
from selvarin._selvarin.time import Epoch, TimeSpan

JD_OF_DS50_ORIGIN = 2433281.5
EPOCH = Epoch.from_iso("2024-06-01T00:00:00", TimeSystem.UTC)
DAY = EPOCH + TimeSpan.from_days(1)
TEN_MINUTES = TimeSpan.from_minutes(10)


def tle_of(a, e, i, raan, argp, m, number, force_properties=None):
    """An element set read back from its lines, so that the sgp4 package sees the same one."""
    state = KeplerianState(EPOCH, KeplerianElements(a, e, i, raan, argp, m), ReferenceFrame.TEME,
                           KeplerianType.MeanKozaiGP)
    tle = TLE.from_elements(state, norad_id=number, force_properties=force_properties)
    return TLE.from_lines(*tle.lines)


def population(seed=110):
    """100 seeded element sets: 60 in a 530-560 km shell (four inclination families, five of
    them trailed 0.15 degrees behind by a twin), 20 eccentric orbits crossing the shell and
    20 geostationary ones within half a degree of longitude of each other."""
    rng = np.random.default_rng(seed)
    families = (43.0, 53.0, 70.0, 97.6)
    shell = [(6378.135 + rng.uniform(530, 560), rng.uniform(0, 0.003),
              families[k % 4] + rng.normal(0, 0.05), rng.uniform(0, 360), rng.uniform(0, 360),
              rng.uniform(0, 360)) for k in range(55)]
    # Formation twins: 0.15 degrees (18 km) behind the first five.
    shell += [(*lead[:5], lead[5] - 0.15) for lead in shell[:5]]
    tles = [tle_of(*elements, k + 1) for k, elements in enumerate(shell)]
    for k in range(20):
        perigee = 6378.135 + rng.uniform(450, 540)
        apogee = 6378.135 + rng.uniform(1500, 8000)
        tles.append(tle_of((perigee + apogee) / 2, (apogee - perigee) / (apogee + perigee),
                           rng.uniform(20, 100), rng.uniform(0, 360), rng.uniform(0, 360),
                           rng.uniform(0, 360), len(tles) + 1))
    for k in range(20):
        tles.append(tle_of(42164.0 + rng.normal(0, 2), rng.uniform(0, 0.0004),
                           rng.uniform(0, 0.05), 0.0, 0.0, 100.0 + rng.uniform(0, 0.5),
                           len(tles) + 1))
    return tles


def constellation_of(tles):
    """The element sets as satellites under keys that differ from their ids."""
    constellation = Constellation()
    for tle in tles:
        constellation[f"key-{tle.norad_id}"] = Satellite.from_tle(tle)
    return constellation


def sgp4_positions(tles, days):
    """TEME positions (km) of the element sets at UTC day counts, with the sgp4 package."""
    days = np.asarray(days, dtype=float)
    whole = np.floor(days)  # the day fraction kept apart, at full precision
    error, r, _ = SatrecArray([Satrec.twoline2rv(*t.lines) for t in tles]).sgp4(
        whole + JD_OF_DS50_ORIGIN, days - whole)
    assert not error.any()
    return r


# ---- the map ---------------------------------------------------------------------------------

def test_a_new_constellation_is_empty_and_named_by_its_caller():
    c = Constellation()
    assert (c.count, c.name, c.keys(), len(c), list(c)) == (0, None, [], 0, [])
    c.name = "fleet"
    assert c.name == "fleet"
    c.name = None
    assert c.name is None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del c.name
    with pytest.raises(TypeError, match="'name'"):
        c.name = 3
    assert Constellation.is_gpu_available() is False


def test_keyed_access_stores_copies_under_the_callers_keys():
    c = Constellation()
    sat = Satellite.from_tle(tle_of(6928.0, 0.001, 51.6, 40.0, 0.0, 0.0, 1))
    c["alpha"] = sat
    c.add("beta", sat)
    c.add("beta", Satellite())  # replaces
    assert sorted(c) == sorted(c.keys()) == ["alpha", "beta"] and c.count == 2
    assert c["alpha"].id == sat.id and c.get("beta").id != sat.id
    assert "alpha" in c and "gamma" not in c
    assert c.get("gamma") is None
    with pytest.raises(KeyError, match="Invalid key: gamma"):
        c["gamma"]
    with pytest.raises(NotImplementedError, match="can't delete item"):
        del c["alpha"]
    with pytest.raises(TypeError, match="'state'"):
        c["alpha"] = "not a satellite"
    with pytest.raises(TypeError, match="'satellite_id'"):
        c[3]
    copy = c["alpha"]
    copy.name = "changed"
    assert c["alpha"].name != "changed"
    keys = iter(c)
    c.remove("alpha")
    c.remove("alpha")  # a missing key is not an error
    assert sorted(keys) == ["alpha", "beta"] and list(c) == ["beta"]
    c.clear()
    assert len(c) == 0


def test_a_constellation_from_a_catalogue_takes_its_name_and_keys():
    catalog = TLECatalog()
    catalog.name = "three"
    tles = population()[:3]
    for tle in tles:
        catalog.add(tle)
    c = Constellation.from_tle_catalog(catalog)
    assert c.name == "three" and sorted(c) == sorted(catalog.keys()) == sorted(t.id for t in tles)
    for tle in tles:
        sat = c[tle.id]
        assert (sat.id, sat.norad_id) == (tle.id, tle.norad_id)
        assert sat.get_state_at_epoch(DAY).position.x == tle.get_state_at_epoch(DAY).position.x
    assert catalog.count == 3  # the conversion took a copy


# ---- states, grid, plot data and stepping ----------------------------------------------------------

def test_states_at_epochs_agree_with_sgp4_under_every_key():
    tles = population()[:3]
    c = constellation_of(tles)
    c["no propagator"] = Satellite()
    epochs = [EPOCH + TimeSpan.from_minutes(m) for m in (0, 37, 1000)]
    want = sgp4_positions(tles, [e.days_since_1950 for e in epochs])
    single = {key: [state] for key, state in c.get_states_at_epoch(epochs[1]).items()}
    for states, columns in ((c.get_states_at_epochs(epochs), [0, 1, 2]),
                            (c.get_states_at_epochs(epochs, PropagationBackend.Cpu), [0, 1, 2]),
                            (single, [1])):
        assert set(states) == set(c.keys())
        assert all(s is None for s in states["no propagator"])
        for i, tle in enumerate(tles):
            got = np.array([[s.position.x, s.position.y, s.position.z]
                            for s in states[f"key-{tle.norad_id}"]])
            assert np.abs(got - want[i][columns]).max() < 1e-5
    assert c.get_states_at_epochs([]) == {key: [] for key in c.keys()}
    with pytest.raises(TypeError, match="'backend'"):
        c.get_states_at_epochs(epochs, backend=1)


@pytest.mark.parametrize("start, end, step, count", [
    (27000.0, 27001.0, TEN_MINUTES.in_days(), 145),  # the sums reach the end within their rounding
    (27000.0, 27000.0, TEN_MINUTES.in_days(), 1),
    (27001.0, 27000.0, TEN_MINUTES.in_days(), 1),
    (27000.0, 27000.25, 0.1, 3),
])
def test_batch_ephemeris_grid(start, end, step, count):
    c = constellation_of(population()[:2])
    states = c.get_batch_ephemeris(Epoch.from_days_since_1950(start, TimeSystem.UTC),
                                   Epoch.from_days_since_1950(end, TimeSystem.UTC),
                                   TimeSpan.from_days(step))
    for series in states.values():
        assert len(series) == count
        assert series[0].epoch.days_since_1950 == start
        if count > 1 and end > start:
            assert abs(series[-1].epoch.days_since_1950 - min(end, start + (count - 1) * step)) < 1e-9


def test_plot_data_leaves_out_members_that_cannot_be_propagated():
    tles = population()[:2]
    c = constellation_of(tles)
    c["empty"] = Satellite()
    plots = c.get_plot_data(EPOCH, EPOCH + TimeSpan.from_hours(1), TEN_MINUTES)
    assert set(plots) == set(c.keys()) - {"empty"}
    assert all(len(p.epochs) == 7 for p in plots.values())
    assert [plots[f"key-{t.norad_id}"].satellite_id for t in tles] == [t.id for t in tles]


def test_step_to_epoch_steps_in_place_and_returns_copies_of_the_stepped():
    c = constellation_of(population()[:2])
    c.name = "fleet"
    c["empty"] = Satellite()
    later = EPOCH + TimeSpan.from_days(2)
    stepped = c.step_to_epoch(later)
    assert stepped.name == "fleet" and sorted(stepped) == sorted(set(c) - {"empty"})
    for key in stepped:
        assert stepped[key].keplerian_state.epoch.days_since_1950 == later.days_since_1950
        assert c[key].keplerian_state.epoch.days_since_1950 == later.days_since_1950
    assert c["empty"].keplerian_state is None
    assert Constellation().step_to_epoch(later).count == 0


# ---- bad input ---------------------------------------------------------------------------------------

BAD_STEPS = [TimeSpan.from_days(0.0), TimeSpan.from_days(-1.0), TimeSpan.from_days(np.nan),
             TimeSpan.from_days(1e-20)]


def step_calls(c, step):
    return [lambda: c.get_batch_ephemeris(EPOCH, DAY, step),
            lambda: c.get_plot_data(EPOCH, DAY, step)]


@pytest.mark.parametrize("members", [0, 2])
@pytest.mark.parametrize("step", BAD_STEPS, ids=["zero", "negative", "nan", "tiny"])
def test_bad_steps_are_refused(members, step):
    c = constellation_of(population()[:members])
    for call in step_calls(c, step):
        with pytest.raises(ValueError):
            call()


def test_a_grid_too_large_to_hold_is_a_memory_error():
    c = constellation_of(population()[:2])
    with pytest.raises(MemoryError):
        c.get_batch_ephemeris(EPOCH, EPOCH + TimeSpan.from_days(36500), TimeSpan.from_seconds(1e-3))
