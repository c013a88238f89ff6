import pytest

from selvarin._selvarin import elements
from selvarin._selvarin.elements import (BoreToBodyAngles, CartesianVector, OrbitPlotData,
                                         OrbitPlotState, RelativeState)
from selvarin._selvarin.enums import TimeSystem
from selvarin._selvarin.time import Epoch


def test_relative_state_keeps_its_ids_apart():
    epoch = Epoch.from_days_since_1950(27000.0, TimeSystem.UTC)
    state = RelativeState(epoch, CartesianVector(1, 2, 3), CartesianVector(0.1, 0.2, 0.3), "A", "B")
    assert (state.origin_satellite_id, state.secondary_satellite_id) == ("A", "B")
    assert (state.position.x, state.velocity.z) == (1.0, 0.3)
    assert state.epoch == epoch
    with pytest.raises(TypeError, match="'secondary_id' must be str, not int"):
        RelativeState(epoch, CartesianVector(1, 2, 3), CartesianVector(0, 0, 0), "A", 2)


def test_bore_to_body_angles():
    angles = BoreToBodyAngles(earth_angle=10, sun_angle=20.5, moon_angle=30)
    assert (angles.earth_angle, angles.sun_angle, angles.moon_angle) == (10.0, 20.5, 30.0)


@pytest.mark.parametrize("cls", [OrbitPlotState, OrbitPlotData])
def test_plot_classes_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


def test_elements_lists_its_classes_in_order_so_far():
    order = ["TLE", "CartesianState", "CartesianVector", "KeplerianState", "KeplerianElements",
             "Ephemeris", "SphericalVector", "TopocentricElements", "EquinoctialElements",
             "GeodeticPosition", "HorizonElements", "HorizonState", "OrbitPlotState",
             "OrbitPlotData", "RelativeState", "BoreToBodyAngles", "TopocentricState"]
    assert elements.__all__ == [name for name in order if name in elements.__all__]
    assert set(elements.__all__) >= set(order) - {"Ephemeris"}
