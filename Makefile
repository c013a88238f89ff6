# The two entry points of the README: `make run` runs the example, `make test` runs every test.
# Both set up a fresh machine first: Debian packages (when missing), a virtual environment with
# the Python tools, and the package built as a wheel and installed into it.

PYTHON ?= python3
VENV := .venv
BIN := $(VENV)/bin
WHEEL_DIR := dist
DEBIAN_PACKAGES := pkg-config g++ libtbb-dev libeigen3-dev liberfa-dev libfmt-dev
PYTHON_TOOLS := pip scikit-build-core cmake ninja pytest sgp4 astropy abi3audit
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: run test deps venv install cpp-test abi3-check

run: install
	$(BIN)/python examples/overview.py

test: install cpp-test abi3-check
	$(BIN)/python -m pytest -q

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

$(BIN)/python:
	$(PYTHON) -m venv $(VENV)

venv: $(BIN)/python
	$(BIN)/python -m pip install -q --upgrade $(PYTHON_TOOLS)

install: deps venv
	rm -rf $(WHEEL_DIR)
	$(BIN)/python -m pip wheel -q --no-build-isolation --no-deps -w $(WHEEL_DIR) \
	  --config-settings=cmake.define.SELVARIN_BUILD_EXTENSION=ON .
	$(BIN)/python -m pip install -q --force-reinstall --no-deps $(WHEEL_DIR)/selvarin-*.whl

# The engine's own C++ tests, built apart from the extension.
cpp-test: deps venv
	PATH="$(abspath $(BIN)):$$PATH" cmake -S . -B build/cpp -G Ninja \
	  -DSELVARIN_BUILD_TESTS=ON -DSELVARIN_BUILD_EXTENSION=OFF \
	  -DPython3_EXECUTABLE=$(abspath $(BIN)/python)
	PATH="$(abspath $(BIN)):$$PATH" cmake --build build/cpp
	PATH="$(abspath $(BIN)):$$PATH" ctest --test-dir build/cpp --output-on-failure

# The wheel is tagged cp39-abi3 and its extension imports nothing beyond the 3.9 limited API.
abi3-check: install
	@ls $(WHEEL_DIR)/selvarin-*-cp39-abi3-*.whl >/dev/null
	$(BIN)/abi3audit --strict --report $(WHEEL_DIR)/selvarin-*.whl
