"""The cost of a log record whose logging fails, beside a record that a NullHandler takes.

An observation import whose records all name a sensor that the sensor file lacks, so that each
one is skipped with a warning, is timed with one of these on the warnings' logger:

- null: a logging.NullHandler (the reference: a record that logging takes and drops);
- failing-handler: a handler whose emit raises RuntimeError;
- failing-filter: a handler (one that writes nothing) with a filter that raises ValueError.

A failure of logging never fails the import: the package drops it once it has made sure that no
signal handler raised it. Beside each, the same warnings written from a Python loop
(logger.warning, its exception caught), the cost of the record in logging itself. Microseconds
per record, best of the rounds; the modes take turns within each round.

Usage: python bench/bench_log_records.py [records] [rounds]   (default: 20000 5)
"""
import logging
import sys
import tempfile
import time
from pathlib import Path

from selvarin._selvarin.estimation import Observation

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from conftest import write_observation_files  # noqa: E402

LOGGER = logging.getLogger("selvarin.estimation.observation")
LOGGER.propagate = False


class FailingHandler(logging.Handler):
    def emit(self, record):
        raise RuntimeError("a broken handler")


def failing_filter(record):
    raise ValueError("a broken filter")


class QuietHandler(logging.Handler):
    def emit(self, record):
        pass


def handler_of(mode):
    if mode == "null":
        return logging.NullHandler()
    if mode == "failing-handler":
        return FailingHandler()
    # NullHandler.handle looks at no filter.
    handler = QuietHandler()
    handler.addFilter(failing_filter)
    return handler


MODES = ("null", "failing-handler", "failing-filter")


def per_record(run, records):
    start = time.perf_counter()
    run()
    return (time.perf_counter() - start) / records * 1e6


def main():
    records = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    folder = Path(tempfile.mkdtemp())
    files = write_observation_files(folder, [401], records)

    def package():
        assert Observation.from_saal_files(*files) == []

    def python():
        for _ in range(records):
            try:
                LOGGER.warning("Skipping observation from tracked sensor %d", 401)
            except Exception:
                pass

    best = {(mode, side): float("inf") for mode in MODES for side in ("package", "python")}
    for _ in range(rounds):
        for mode in MODES:
            handler = handler_of(mode)
            LOGGER.addHandler(handler)
            try:
                for side, run in (("package", package), ("python", python)):
                    best[mode, side] = min(best[mode, side], per_record(run, records))
            finally:
                LOGGER.removeHandler(handler)
    print(f"{records} records, best of {rounds} rounds, us per record")
    print(f"{'mode':<16} {'import':>8} {'ratio to null':>14} {'python loop':>12}")
    for mode in MODES:
        ratio = best[mode, "package"] / best["null", "package"]
        print(f"{mode:<16} {best[mode, 'package']:8.2f} {ratio:14.2f} "
              f"{best[mode, 'python']:12.2f}")


if __name__ == "__main__":
    main()
