from __future__ import annotations

import importlib.util
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

DATA = Path(__file__).parent / "data"

# The writer of the observation fixtures: sensor_line and b3_line make the lines of test files.
_spec = importlib.util.spec_from_file_location("make_obs_fixtures", DATA / "make_obs_fixtures.py")
obs_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(obs_fixtures)


def write_observation_files(folder: Path, sensors: list[int], repeats: int) -> list[str]:
    """A sensor file of one site, sensor 301, and a B3 file of `repeats` times a record of each
    sensor number in `sensors`, in that order; an import skips the records of any other sensor
    with a warning. Gives the two paths."""
    noises = (0.003, 0.004, 0.015, 0.0002, 0.0001, 0.0002)
    site = obs_fixtures.sensor_line((301, 3, 39.1362, -121.3517, 0.1234, noises, "Site"))
    records = "".join(obs_fixtures.b3_line(dict(type=1, sat=1, sensor=sensor, ms=3_600_000,
                                                el="45.1234", az="123.4567", year=2024,
                                                day=153))[0] + "\n" for sensor in sensors)
    (folder / "sensors.txt").write_text(site + "\n")
    (folder / "observations.b3").write_text(records * repeats)
    return [str(folder / "sensors.txt"), str(folder / "observations.b3")]


def run_python(code: str, env: dict | None = None,
               timeout: float = 120) -> subprocess.CompletedProcess:
    """Runs `code` in a fresh interpreter and returns the finished process; a process still
    running after `timeout` seconds is killed (subprocess.TimeoutExpired)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=full_env,
        timeout=timeout,
    )


@pytest.fixture
def fresh_python():
    """Runs code in a new process and fails the test with its output when it exits non-zero."""

    def run(code: str, env: dict | None = None) -> str:
        done = run_python(code, env)
        assert done.returncode == 0, f"stdout:\n{done.stdout}\nstderr:\n{done.stderr}"
        return done.stdout

    return run


def check_approach_against_truth(reported, true: float, threshold: float, margin: float,
                                 context) -> bool:
    """Compares a reported close approach (or None) with the brute-force closest distance `true`
    (km), `margin` being the pair's two interpolation errors: below threshold - margin it must be
    reported, above threshold + margin it must not, and a reported distance lies within the
    margin of the truth. True when the approach had to be reported."""
    if true > threshold + margin:
        assert reported is None, (context, true, reported.distance)
    if reported is not None:
        assert abs(reported.distance - true) <= margin, (context, true, reported.distance, margin)
    if true < threshold - margin:
        assert reported is not None, (context, true, margin)
        return True
    return False
