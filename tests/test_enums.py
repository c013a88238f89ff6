import pytest

from selvarin._selvarin import enums
from selvarin._selvarin.enums import (AssociationConfidence, Classification, CovarianceType,
                                      GeodeticModel, KeplerianType, MeanEquinox, ReferenceFrame,
                                      TimeSystem)

# class, [(member name, value)] in member order
ENUMERATIONS = [
    (TimeSystem, [("UTC", "UTC"), ("TAI", "TAI"), ("UT1", "UT1"), ("TT", "TT")]),
    (ReferenceFrame, [("TEME", "TEME"), ("EFG", "EFG"), ("ECR", "ECR"), ("J2000", "J2000")]),
    (Classification, [("Unclassified", "U"), ("Confidential", "C"), ("Secret", "S")]),
    (KeplerianType, [("MeanKozaiGP", 0), ("MeanBrouwerGP", 2), ("MeanBrouwerXP", 4),
                     ("Osculating", 6)]),
    (MeanEquinox, [("OfDate", 0), ("OfYear", 1), ("J2000", 2), ("B1950", 3)]),
    (GeodeticModel, [("WGS72", 72), ("WGS84", 84), ("EGM96", 96)]),
    (CovarianceType, [("Inertial", "Inertial"), ("Relative", "Relative"),
                      ("Equinoctial", "Equinoctial")]),
    (AssociationConfidence, [("High", "High"), ("Medium", "Medium"), ("Low", "Low")]),
]

MEMBERS = [(cls, name, value) for cls, members in ENUMERATIONS for name, value in members]


def test_enums_lists_the_eight_classes_in_order():
    assert enums.__all__ == [cls.__name__ for cls, _ in ENUMERATIONS]


@pytest.mark.parametrize("cls, name, value", MEMBERS)
def test_each_member_has_its_value_repr_and_str(cls, name, value):
    member = getattr(cls, name)
    assert member.value == value
    assert type(member.value) is type(value)
    assert repr(member) == f"{cls.__name__}.{name}"
    assert str(member) == repr(member)
    assert member is getattr(cls, name)


@pytest.mark.parametrize("cls, members", ENUMERATIONS)
def test_members_equal_only_themselves(cls, members):
    values = [getattr(cls, name) for name, _ in members]
    for i, a in enumerate(values):
        for j, b in enumerate(values):
            assert (a == b) is (i == j)
            assert (a != b) is (i != j)


def test_comparison_with_other_types_falls_back_to_identity():
    assert not (TimeSystem.UTC == ReferenceFrame.TEME)
    assert not (TimeSystem.UTC == 0)
    assert TimeSystem.UTC != 0
    assert TimeSystem.UTC != "UTC"


@pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
def test_members_have_no_order(op):
    with pytest.raises(TypeError):
        eval(f"TimeSystem.UTC {op} TimeSystem.TAI")


@pytest.mark.parametrize("cls", [cls for cls, _ in ENUMERATIONS])
def test_classes_cannot_be_called_and_members_are_unhashable(cls):
    with pytest.raises(TypeError, match="cannot create"):
        cls()
    member = getattr(cls, ENUMERATIONS[[c for c, _ in ENUMERATIONS].index(cls)][1][0][0])
    with pytest.raises(TypeError):
        hash(member)
    with pytest.raises(TypeError):
        {member}


def test_classes_carry_their_submodule_and_bare_name():
    assert TimeSystem.__name__ == "TimeSystem"
    assert TimeSystem.__module__ == "selvarin._selvarin.enums"


def test_value_is_read_only():
    with pytest.raises(AttributeError):
        TimeSystem.UTC.value = "TAI"
    with pytest.raises(AttributeError):
        del TimeSystem.UTC.value
    assert TimeSystem.UTC.value == "UTC"


def test_members_are_not_ints():
    with pytest.raises(TypeError):
        int(KeplerianType.MeanBrouwerXP)
