"""The README's quick start runs as it stands, from the root of the clone, and does what it says."""

import re
import subprocess
import sys
from pathlib import Path

import numpy as np
from sgp4.api import Satrec

ROOT = Path(__file__).resolve().parent.parent


def quick_start_code() -> str:
    """The first Python block of the README's "Quick start" section."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## Quick start\n(.*?)(?=^## )", text, re.S | re.M)
    assert section, "README.md has no Quick start section"
    block = re.search(r"^```python\n(.*?)^```$", section.group(1), re.S | re.M)
    assert block, "the Quick start section has no python block"
    return block.group(1)


def test_quick_start_runs_and_its_fit_matches_the_catalogue():
    done = subprocess.run([sys.executable, "-c", quick_start_code()], cwd=ROOT,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    out = done.stdout.splitlines()
    count, *_ = out[0].split()
    assert int(count) > 0
    assert out[-3].split()[0] == "True"
    # The observations were made from the catalogue's element set with the sgp4 package: the
    # fitted element set, read by that package, follows the same orbit over the day.
    line1, line2 = out[-2], out[-1]
    fitted = Satrec.twoline2rv(line1, line2)
    catalog = (ROOT / "examples" / "catalog.txt").read_text().splitlines()
    k = next(k for k, line in enumerate(catalog) if line.startswith(f"1 {line1[2:7]}"))
    truth = Satrec.twoline2rv(catalog[k], catalog[k + 1])
    fr = fitted.jdsatepochF + np.linspace(-0.5, 0.5, 49)
    jd = np.full_like(fr, fitted.jdsatepoch)
    e1, r1, _ = fitted.sgp4_array(jd, fr)
    e2, r2, _ = truth.sgp4_array(jd, fr)
    assert not e1.any() and not e2.any()
    assert np.linalg.norm(r1 - r2, axis=1).max() < 0.1
