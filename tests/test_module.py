import sys

import pytest

import selvarin
from selvarin import _selvarin as m

SUBMODULES = ["enums", "time", "elements", "bodies", "catalogs", "events", "propagation",
              "estimation"]


# ---- module entry and registration ---------------------------------------------------------

def test_all_lists_the_submodules_in_order_then_the_thread_functions():
    assert m.__all__ == SUBMODULES + ["get_thread_count", "set_thread_count"]
    # Python gives an extension module inside a package its dotted name.
    assert m.__name__ == "selvarin._selvarin"
    assert m.__doc__ == ""


@pytest.mark.parametrize("name", SUBMODULES)
def test_each_submodule_is_in_sys_modules_under_its_dotted_name(name):
    submodule = getattr(m, name)
    assert submodule.__name__ == name
    assert sys.modules[f"selvarin._selvarin.{name}"] is submodule
    assert isinstance(submodule.__all__, list)


def test_dotted_imports_work_after_the_extension_is_imported():
    from selvarin._selvarin.enums import TimeSystem
    import selvarin._selvarin.time as time_module

    assert TimeSystem is m.enums.TimeSystem
    assert time_module is m.time


def test_a_second_initialisation_returns_the_same_module(fresh_python):
    fresh_python("""
        import importlib, sys
        import selvarin._selvarin as first
        enums = first.enums
        del sys.modules["selvarin._selvarin"]
        second = importlib.import_module("selvarin._selvarin")
        assert second is first
        assert second.enums is enums
        assert second.__all__.count("enums") == 1
    """)


def test_a_second_interpreter_cannot_initialise_the_module(fresh_python):
    out = fresh_python("""
        import selvarin._selvarin
        try:
            import _interpreters  # CPython 3.13 and later
        except ImportError:
            _interpreters = None
        try:
            import _xxsubinterpreters  # CPython 3.8 to 3.12
        except ImportError:
            _xxsubinterpreters = None
        if _interpreters is not None:
            failure = _interpreters.exec(_interpreters.create(), "import selvarin._selvarin")
            assert failure is not None, "the second interpreter imported the module"
            assert failure.type.__name__ == "ImportError", failure.formatted
        elif _xxsubinterpreters is not None:
            interpreter = _xxsubinterpreters.create()
            try:
                _xxsubinterpreters.run_string(interpreter, "import selvarin._selvarin")
            except Exception as error:
                assert "ImportError" in str(type(error)) or "ImportError" in str(error), error
            else:
                raise AssertionError("the second interpreter imported the module")
        else:
            print("no subinterpreters")
    """)
    if "no subinterpreters" in out:
        pytest.skip("this CPython has no module to start a subinterpreter with")


# The package imported first in a subinterpreter, which is then destroyed, and afterwards in the
# main interpreter. A legacy subinterpreter (the interpreter lock shared) made the pool's thread
# states its own, and its end aborted the process ("Py_EndInterpreter: not the last thread");
# after an isolated one (a lock of its own, which CPython refuses the module) the main
# interpreter could never import the package, the module having recorded it first.
SUBINTERPRETER_FIRST = """
    KIND = "{kind}"
    CODE = (
        "try:\\n"
        "    import selvarin._selvarin as m\\n"
        "    m.get_thread_count()\\n"
        "    print('imported')\\n"
        "except ImportError as error:\\n"
        "    print('ImportError', 'main interpreter' in str(error))\\n")
    try:
        import _interpreters  # CPython 3.13 and later
    except ImportError:
        import _xxsubinterpreters as _interpreters
        interpreter = _interpreters.create(isolated=KIND == "isolated")
        _interpreters.run_string(interpreter, CODE)
    else:
        interpreter = _interpreters.create(KIND)
        _interpreters.exec(interpreter, CODE)
    _interpreters.destroy(interpreter)
    import selvarin._selvarin as m
    print("main", m.get_thread_count() > 0)
"""


@pytest.mark.skipif(sys.version_info < (3, 12), reason="subinterpreters of a chosen kind "
                    "(isolated or legacy) start with CPython 3.12")
@pytest.mark.parametrize("kind", ["legacy", "isolated"])
def test_a_subinterpreter_first_is_refused_and_the_main_interpreter_imports_after(kind,
                                                                                   fresh_python):
    out = fresh_python(SUBINTERPRETER_FIRST.format(kind=kind)).splitlines()
    # CPython may refuse the module an isolated interpreter itself, before it is initialised.
    refused = ["ImportError True"] + (["ImportError False"] if kind == "isolated" else [])
    assert out[0] in refused and out[1:] == ["main True"], out


# ---- the fault class -------------------------------------------------------------------------

def test_fault_derives_directly_from_base_exception_and_is_not_exported():
    assert selvarin.Fault.__bases__ == (BaseException,)
    assert selvarin.Fault.__name__ == "Fault"
    assert selvarin.Fault.__module__ == "selvarin"
    assert "Fault" not in m.__all__


# ---- thread count ----------------------------------------------------------------------------

def test_set_thread_count_then_get_gives_that_count_and_a_second_set_faults(fresh_python):
    fresh_python("""
        import selvarin
        from selvarin import _selvarin as m
        m.set_thread_count(4)
        assert m.get_thread_count() == 4
        try:
            m.set_thread_count(2)
        except selvarin.Fault:
            pass
        else:
            raise AssertionError("a second set_thread_count succeeded")
        assert m.get_thread_count() == 4
    """)


def test_get_thread_count_first_builds_the_default_pool(fresh_python):
    fresh_python("""
        import os, selvarin
        from selvarin import _selvarin as m
        default = m.get_thread_count()
        assert default == len(os.sched_getaffinity(0)), default
        try:
            m.set_thread_count(2)
        except selvarin.Fault:
            pass
        else:
            raise AssertionError("set_thread_count after get_thread_count succeeded")
        assert m.get_thread_count() == default
    """)


def test_set_thread_count_zero_builds_the_default_pool(fresh_python):
    fresh_python("""
        import os
        from selvarin import _selvarin as m
        m.set_thread_count(count=0)
        assert m.get_thread_count() == len(os.sched_getaffinity(0))
    """)


@pytest.mark.parametrize(
    "argument, error, text",
    [
        ("-1", OverflowError, "set_thread_count() argument 'count'"),
        ("'four'", TypeError, "set_thread_count() argument 'count' must be int, not str"),
        ("2.0", TypeError, "set_thread_count() argument 'count' must be int, not float"),
    ],
)
def test_set_thread_count_rejects_bad_counts_without_building_a_pool(fresh_python, argument,
                                                                     error, text):
    fresh_python(f"""
        from selvarin import _selvarin as m
        try:
            m.set_thread_count({argument})
        except {error.__name__} as e:
            assert str(e).startswith({text!r}), str(e)
        else:
            raise AssertionError("accepted")
        m.set_thread_count(3)
        assert m.get_thread_count() == 3
    """)


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: m.get_thread_count(1), "get_thread_count() takes 0 positional arguments but 1 were given"),
        (lambda: m.set_thread_count(), "set_thread_count() missing required argument 'count'"),
        (lambda: m.set_thread_count(1, 2), "set_thread_count() takes 1 positional argument but 2 were given"),
        (lambda: m.set_thread_count(threads=1), "set_thread_count() got an unexpected keyword argument 'threads'"),
        (lambda: m.set_thread_count(1, count=1), "set_thread_count() got multiple values for argument 'count'"),
    ],
)
def test_argument_errors_name_the_function_and_the_argument(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text
