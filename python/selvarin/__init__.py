"""selvarin: an astrodynamics toolkit for Python programs that track satellites."""

from . import _selvarin

#: The exception raised for internal faults; derived directly from BaseException.
Fault = _selvarin.Fault
