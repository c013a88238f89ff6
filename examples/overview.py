"""What selvarin offers: its submodules and their classes."""

import selvarin
from selvarin import _selvarin


def main() -> None:
    print(f"selvarin: {len(_selvarin.__all__)} entries")
    for name in _selvarin.__all__:
        entry = getattr(_selvarin, name)
        members = getattr(entry, "__all__", None)
        if members is None:
            print(f"  {name}()")
        else:
            print(f"  {name}: {', '.join(members) or '(empty)'}")
    print(f"worker threads: {_selvarin.get_thread_count()}")
    from selvarin._selvarin.enums import TimeSystem
    print(f"time systems: {[repr(TimeSystem.UTC), repr(TimeSystem.TAI)]}")
    print(f"fault class: {selvarin.Fault.__mro__[1].__name__} subclass")


if __name__ == "__main__":
    main()
