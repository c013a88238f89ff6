# The two entry points of the README: `make run` runs the example, `make test` runs every test.
# Both set up a fresh machine first: Debian packages (when missing), a virtual environment with
# the Python tools, and the package built as a wheel and installed into it.

PYTHON ?= python3
VENV := .venv
BIN := $(VENV)/bin
WHEEL_DIR := dist
DEBIAN_PACKAGES := pkg-config g++ libtbb-dev libeigen3-dev liberfa-dev libfmt-dev
TEST_PACKAGES := pytest sgp4 astropy hypothesis
PYTHON_TOOLS := pip scikit-build-core cmake ninja abi3audit $(TEST_PACKAGES)
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
# Skipped tests name their reason in the summary.
PYTEST := -m pytest -q -rs

.PHONY: run test deps venv install cpp-test cpp-sanitize abi3-check other-pythons wheel-under

run: install
	$(BIN)/python examples/overview.py

# The main suite runs last, so the run ends with its summary line.
test: install cpp-test cpp-sanitize abi3-check other-pythons
	$(BIN)/python $(PYTEST)

# Debian's own python3 makes no venv without python3-venv, and the build needs Python.h, which
# python3-dev installs: both are added when the interpreter lacks them.
PYTHON_HAS_VENV := import ensurepip, venv
PYTHON_HAS_HEADERS := import os, sys, sysconfig; \
  sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	$(PYTHON) -c '$(PYTHON_HAS_VENV)' >/dev/null 2>&1 || missing="$$missing python3-venv"; \
	$(PYTHON) -c '$(PYTHON_HAS_HEADERS)' >/dev/null 2>&1 || missing="$$missing python3-dev"; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# pip is brought up to date once, when the venv is made; later runs install only the tools that
# are missing, so a venv that has them all needs no package index. A venv is made (again) when
# its pip does not run: a failed `python3 -m venv` (Debian without python3-venv) leaves one with
# an interpreter and no pip.
PIP_INSTALL := -m pip install -q --disable-pip-version-check
PIP_RUNS := -m pip --version >/dev/null 2>&1

venv:
	@$(BIN)/python $(PIP_RUNS) || { set -x; $(PYTHON) -m venv --clear $(VENV) && \
	  $(BIN)/python $(PIP_INSTALL) --upgrade pip; }
	$(BIN)/python $(PIP_INSTALL) $(PYTHON_TOOLS)

install: deps venv
	rm -rf $(WHEEL_DIR)
	$(BIN)/python -m pip wheel -q --no-build-isolation --no-deps -w $(WHEEL_DIR) \
	  --config-settings=cmake.define.SELVARIN_BUILD_EXTENSION=ON .
	$(BIN)/python $(PIP_INSTALL) --force-reinstall --no-deps $(WHEEL_DIR)/selvarin-*.whl

# The engine's own C++ tests, built apart from the extension.
CPP_TEST_CONFIG = -DSELVARIN_BUILD_TESTS=ON -DSELVARIN_BUILD_EXTENSION=OFF \
  -DPython3_EXECUTABLE=$(abspath $(BIN)/python)
TOOLS_ON_PATH = PATH="$(abspath $(BIN)):$$PATH"

cpp-test: deps venv
	$(TOOLS_ON_PATH) cmake -S . -B build/cpp -G Ninja $(CPP_TEST_CONFIG)
	$(TOOLS_ON_PATH) cmake --build build/cpp
	$(TOOLS_ON_PATH) ctest --test-dir build/cpp --output-on-failure

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer, engine and core
# included, at -O1 with line tables (half the compile time of -O2 -g). Any report ends the test
# that made it, so ctest fails. No C++ test runs the interpreter, so leak detection stays on.
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
SANITIZE_OPTIMISE := -O1 -g1 -DNDEBUG
SANITIZE_OPTIONS := ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cpp-sanitize: deps venv
	$(TOOLS_ON_PATH) cmake -S . -B build/cpp-sanitize -G Ninja $(CPP_TEST_CONFIG) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(SANITIZE_OPTIMISE)" \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZE_OPTIMISE)" \
	  -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	$(TOOLS_ON_PATH) cmake --build build/cpp-sanitize
	$(TOOLS_ON_PATH) $(SANITIZE_OPTIONS) ctest --test-dir build/cpp-sanitize --output-on-failure

# The wheel is tagged cp39-abi3 and its extension imports nothing beyond the 3.9 limited API.
abi3-check: install
	@ls $(WHEEL_DIR)/selvarin-*-cp39-abi3-*.whl >/dev/null
	$(BIN)/abi3audit --strict --report $(WHEEL_DIR)/selvarin-*.whl

# The same wheel under CPython 3.9, the oldest version it serves, and under the newest CPython
# present, each in its own venv (.venv-3.9, ...) with the test packages from PyPI. Interpreters
# are looked for among pyenv's versions, then on PATH; pre-releases and free-threaded builds
# (which abi3 does not serve) do not count. A version already run by the main suite is not run
# twice; a missing one is named and the run goes on.
PYENV_DIRS := $(sort $(PYENV_ROOT) $(HOME)/.pyenv /root/.pyenv $(wildcard /opt/pyenv*))
PYTHON_CANDIDATES = $(wildcard $(addsuffix /versions/3.*/bin/python3.*[0-9],$(PYENV_DIRS))) \
  $(foreach dir,$(subst :, ,$(PATH)),$(wildcard $(dir)/python3.*[0-9]))
# Prints "major minor executable" for a usable interpreter, nothing otherwise.
PROBE := import os, sys, sysconfig; v = sys.version_info; \
  usable = sys.implementation.name == "cpython" and v.releaselevel == "final" \
  and not sysconfig.get_config_var("Py_GIL_DISABLED"); \
  usable and print(v.major, v.minor, os.path.realpath(sys.executable))

other-pythons: install
	@found=$$(for p in $(PYTHON_CANDIDATES); do "$$p" -c '$(PROBE)' 2>/dev/null; done \
	  | sort -s -u -n -k2,2); \
	main=$$($(BIN)/python -c 'import sys; print(sys.version_info.minor)'); \
	oldest=$$(echo "$$found" | awk '$$2 == 9 { print $$3 }'); \
	newest=$$(echo "$$found" | awk '$$2 > 9 { minor = $$2; python = $$3 } \
	  END { if (python) print minor, python }'); \
	if [ -z "$$oldest" ]; then \
	  echo "CPython 3.9 not found: the wheel is not tested under it"; \
	elif [ "$$main" = 9 ]; then \
	  echo "CPython 3.9 is the main suite's interpreter"; \
	else \
	  $(MAKE) --no-print-directory wheel-under VERSION=3.9 INTERPRETER="$$oldest" || exit 1; \
	fi; \
	if [ -z "$$newest" ]; then \
	  echo "no CPython newer than 3.9 found: the wheel is not tested under a newer version"; \
	elif [ "$${newest%% *}" = "$$main" ]; then \
	  echo "the newest CPython found, 3.$$main, is the main suite's interpreter"; \
	else \
	  $(MAKE) --no-print-directory wheel-under VERSION="3.$${newest%% *}" \
	    INTERPRETER="$${newest#* }" || exit 1; \
	fi

# One interpreter (INTERPRETER, of version VERSION): its venv, the test packages, the wheel of
# dist/ and the test suite.
wheel-under:
	$(if $(and $(VERSION),$(INTERPRETER)),,$(error wheel-under needs VERSION and INTERPRETER))
	@echo "== the wheel under CPython $(VERSION) ($(INTERPRETER)) =="
	@$(VENV)-$(VERSION)/bin/python $(PIP_RUNS) || { set -x; $(INTERPRETER) -m venv --clear \
	  $(VENV)-$(VERSION) && $(VENV)-$(VERSION)/bin/python $(PIP_INSTALL) --upgrade pip; }
	$(VENV)-$(VERSION)/bin/python $(PIP_INSTALL) $(TEST_PACKAGES)
	$(VENV)-$(VERSION)/bin/python $(PIP_INSTALL) --force-reinstall --no-deps $(WHEEL_DIR)/selvarin-*.whl
	$(VENV)-$(VERSION)/bin/python $(PYTEST)
