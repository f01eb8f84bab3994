# Front door for people and CI. `make demo`, `make test` and `make bench` work
# on a fresh machine: they install what is missing first, then build only what
# they run (the demo the extension module, the tests everything but the
# benchmarks, the benchmarks the module and the benchmark programs).
# JOBS=N limits the build to N cores (default: all of them). Warnings are
# errors when CI=true (or WERROR=ON), so that the build stays warning-free.
# The libraries and the module are built in unity batches (several sources
# one unit), which takes a build from nothing to under half its time;
# UNITY=OFF builds source by source, quicker when one file changes at a time.
# PYTHON is the interpreter asked for; PY the one the tests and the
# benchmarks run: PYTHON itself, or the clone's virtual environment .venv
# where PYTHON is a system interpreter that refuses pip installs (PEP 668),
# which `make deps` then makes (scripts/install-deps decides, for both).
# PY is asked each time a recipe uses it, after `deps` has run: on a machine
# without python3 yet, what it would be is only known once deps installed it.
# So every recipe that uses it depends on deps (or deps-clang), never runs
# install-deps in its own lines (make expands a recipe whole before its first
# line runs).
PYTHON     ?= python3
PY          = $(shell PYTHON=$(PYTHON) scripts/install-deps --python)
BUILD_DIR  ?= build/release
DEMO_DIR   ?= build/demo
ASAN_DIR   ?= build/asan
TSAN_DIR   ?= build/tsan
ORDER_DIR  ?= build/order
FUZZ_DIR   ?= build/fuzz
INCLUDES_DIR ?= build/includes
CLANG_DIR  ?= build/clang
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= fuzz_*
CMAKE_ARGS ?=
WERROR     ?= $(if $(filter true 1,$(CI)),ON,OFF)
UNITY      ?= ON

.PHONY: all deps deps-clang configure build test test-cpp test-python test-interop-bare test-order demo bench test-asan test-tsan fuzz check-includes check-clang clean

all: build

deps:
	@PYTHON=$(PYTHON) scripts/install-deps

# clang is only needed for `make fuzz` and `make check-clang`.
deps-clang:
	@TABVELL_WITH_CLANG=1 PYTHON=$(PYTHON) scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABVELL_WERROR=$(WERROR) -DTABVELL_UNITY=$(UNITY) $(CMAKE_ARGS) >/dev/null

# The libraries, the extension module and the tests (the benchmarks are not
# part of the default build).
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python $(PY) -m pytest -q tests/python

# The interop tests as in a clone with nothing beside it on a machine
# without LibreOffice (hidden from PATH, the corpus from the tests): each
# test that needs either skips, saying why, and none fails for its absence.
test-interop-bare: build
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python TABVELL_CORPUS_DIR=$(CURDIR)/$(BUILD_DIR)/no-corpus \
	  scripts/without-libreoffice $(PY) -m pytest -q tests/python/interop

# Each source of the libraries and the module compiles on its own, as the
# fuzz targets and UNITY=OFF compile it, not only inside its unity batch
# (where an include of an earlier source hides a missing one): a syntax-only
# pass over every source, without unity batches, which writes no objects.
check-includes: deps
	@cmake -S . -B $(INCLUDES_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABVELL_WERROR=$(WERROR) -DTABVELL_UNITY=OFF \
	  -DTABVELL_BUILD_TESTS=OFF -DTABVELL_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	$(PY) scripts/check_includes.py $(INCLUDES_DIR) $(JOBS)

# Every source compiles with clang too (the compiler `make fuzz` builds
# with: clang 14 on Debian 12, which lacks some of C++20 that g++ 12 has):
# the same syntax-only pass, over every source of the libraries, the module,
# the tests and the fuzz targets.
check-clang: deps-clang
	@CC=clang CXX=clang++ cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABVELL_WERROR=$(WERROR) \
	  -DTABVELL_UNITY=OFF -DTABVELL_FUZZ=ON -DTABVELL_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	$(PY) scripts/check_includes.py --every-source $(CLANG_DIR) $(JOBS)

# The demo builds the module alone in a build of its own, optimised lightly
# (the Quick build type): it shows what the library does, in a fraction of
# the time a release build takes. Tests, benchmarks and `pip install .` use
# the release build.
demo: deps
	@cmake -S . -B $(DEMO_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Quick -DTABVELL_WERROR=$(WERROR) -DTABVELL_UNITY=$(UNITY) \
	  -DTABVELL_BUILD_TESTS=OFF -DTABVELL_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(DEMO_DIR) -j $(JOBS) --target _native
	PYTHONPATH=$(CURDIR)/$(DEMO_DIR)/python $(PY) examples/demo.py

bench: configure
	@$(PY) -c "import pandas" 2>/dev/null || $(PY) -m pip install -q -r bench/requirements.txt
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target _native benchmarks
	PYTHONPATH=$(CURDIR)/$(BUILD_DIR)/python BUILD_DIR=$(BUILD_DIR) $(PY) bench/run.py $(BENCH)

# The Python tests against the module built with the calculation's order
# check: a formula that reads a cell still waiting for its result stops the
# process. (The C++ calculation tests always run with the check; the module
# the other targets build runs without it.)
test-order: deps
	@cmake -S . -B $(ORDER_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABVELL_WERROR=$(WERROR) -DTABVELL_UNITY=$(UNITY) \
	  -DTABVELL_CHECK_ORDER=ON -DTABVELL_BUILD_BENCH=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(ORDER_DIR) -j $(JOBS)
	PYTHONPATH=$(CURDIR)/$(ORDER_DIR)/python $(PY) -m pytest -q tests/python

test-asan: deps
	@cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTABVELL_SANITIZE=ON -DTABVELL_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_DIR) -j $(JOBS) --output-on-failure
	LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" ASAN_OPTIONS=detect_leaks=0 \
	  PYTHONPATH=$(CURDIR)/$(ASAN_DIR)/python $(PY) -m pytest -q tests/python

# ThreadSanitizer: the C++ tests, and the Python tests (the threaded ones among
# them) over an extension built with it (the interpreter itself is not
# instrumented, so what is checked is our code and the order the interpreter
# lock gives it).
# oneTBB is built under the sanitizer too: an uninstrumented one hides the
# ordering of its hand-overs and every one looks like a race. The tests of
# deep formulas and stack room on small thread stacks are left out: the
# sanitizer's frames are bigger and its per-thread state takes much of a
# small stack.
TSAN_ENV = TSAN_OPTIONS="suppressions=$(CURDIR)/tests/cpp/tsan.supp second_deadlock_stack=1"
test-tsan: deps
	@JOBS=$(JOBS) scripts/build-tsan-tbb $(TSAN_DIR)-tbb
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABVELL_TSAN=ON -DTABVELL_BUILD_BENCH=OFF \
	  -DTBB_DIR=$(CURDIR)/$(TSAN_DIR)-tbb/install/lib/cmake/TBB >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	$(TSAN_ENV) ctest --test-dir $(TSAN_DIR) -j $(JOBS) --output-on-failure \
	  -E '^(EvalDepth\.(DeepFormulasFitASmallStack|SmallStacksGiveTheValueOrTheDepthError)|StackRoom\.RecursionStopsWithTheReserveLeft)$$'
	LD_PRELOAD="$$(gcc -print-file-name=libtsan.so)" $(TSAN_ENV) PYTHONPATH=$(CURDIR)/$(TSAN_DIR)/python \
	  "$$($(PY) -c 'import sys; print(sys.executable)')" -m pytest -q tests/python \
	  --deselect tests/python/test_calculate_engine.py::test_deep_formulas_on_threads_with_small_stacks

fuzz: deps-clang
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABVELL_FUZZ=ON \
	  -DTABVELL_BUILD_TESTS=OFF -DTABVELL_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@$(PY) fuzz/make_seeds.py $(FUZZ_DIR)/seeds
	@for f in $(FUZZ_DIR)/fuzz/$(FUZZ_TARGETS); do \
	  name=$$(basename $$f); echo "== $$f"; mkdir -p $(FUZZ_DIR)/corpus/$$name $(FUZZ_DIR)/seeds/$$name; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=10 \
	    $(FUZZ_DIR)/corpus/$$name $(FUZZ_DIR)/seeds/$$name || exit 1; \
	done

clean:
	rm -rf build
