"""Reading a TLE file of 30,000 element sets with TLECatalog.from_tle_file against what a user
would do instead: read the file's lines and run a Python loop of the sgp4 package's
Satrec.twoline2rv over them.

The file is 75 seeded catalogues of the example script (three-line groups), written to a
temporary directory. The two are timed alternately, several rounds, on one thread; the figures
are the best round of each and the median of the per-round ratios.

    .venv/bin/python bench/bench_catalog.py
"""

import importlib.util
import statistics
import tempfile
import time
from pathlib import Path

from sgp4.api import Satrec

from selvarin._selvarin.catalogs import TLECatalog

ROUNDS = 7
COPIES = 75  # of the 400-entry example catalogue: 30,000 element sets

EXAMPLES = Path(__file__).parent.parent / "examples"


def example_script():
    spec = importlib.util.spec_from_file_location("make_catalog", EXAMPLES / "make_catalog.py")
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    return script


def main():
    script = example_script()
    entries = [entry for seed in range(COPIES) for entry in script.make_catalog(seed=seed)]
    with tempfile.TemporaryDirectory() as directory:
        path = Path(directory) / "catalog.txt"
        script.write(entries, path)

        ours, reference, ratios = [], [], []
        for _ in range(ROUNDS):
            start = time.perf_counter()
            catalog = TLECatalog.from_tle_file(str(path))
            ours.append(time.perf_counter() - start)
            assert catalog.count == len(entries)
            del catalog

            start = time.perf_counter()
            lines = path.read_text().splitlines()
            satellites = [Satrec.twoline2rv(lines[k + 1], lines[k + 2])
                          for k in range(0, len(lines), 3)]
            reference.append(time.perf_counter() - start)
            assert len(satellites) == len(entries)
            del satellites
            ratios.append(ours[-1] / reference[-1])

    n = len(entries)
    print(f"{n} element sets, {ROUNDS} rounds")
    print(f"TLECatalog.from_tle_file:      best {min(ours) * 1e3:7.1f} ms "
          f"({min(ours) / n * 1e6:.2f} us per TLE)")
    print(f"read + Satrec.twoline2rv loop: best {min(reference) * 1e3:7.1f} ms "
          f"({min(reference) / n * 1e6:.2f} us per TLE)")
    print(f"ratio (ours / reference): best rounds {min(ours) / min(reference):.2f}, "
          f"median of rounds {statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
