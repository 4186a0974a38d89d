# make play   builds BAKORNA and plays it locally on the sample configuration
# make test   builds everything (plain and with ASan+UBSan) and runs every test
# make bench  prints the speed and idle-CPU figures
# make deb    builds the Debian packages (build-deb/bakorna_*.deb and bakorna-door-dev_*.deb)

BUILD      ?= build
ASAN_BUILD ?= build-asan
DEB_BUILD  ?= build-deb
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
# Ninja for a new build directory; one made by hand with another generator
# keeps its own (CMake refuses to switch).
cmake_gen = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)

.PHONY: all deps build asan play test test-plain test-asan bench deb format clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(call cmake_gen,$(BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(call cmake_gen,$(ASAN_BUILD)) -DCMAKE_BUILD_TYPE=Debug -DDOOR_SANITIZE=ON -DDOOR_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The sample configuration's line 5 names examples/scores/; scrwipe makes
# the score file there the first time.
play: build
	@mkdir -p examples/scores
	@[ -f examples/scores/BAKORNA.SCR ] || (cd examples/scores && echo | ../../$(BUILD)/scrwipe >/dev/null)
	@$(BUILD)/bakorna examples/bakorna.cfg LOCAL

test-plain: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-plain test-asan

bench: build
	@bench/run.sh $(BUILD)

# A release build for /usr without tests, packaged by CPack; its
# dependencies come from dpkg-shlibdeps.
deb: deps
	@cmake -S . -B $(DEB_BUILD) $(call cmake_gen,$(DEB_BUILD)) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=/usr -DDOOR_TESTS=OFF -DDOOR_BENCH=OFF >/dev/null
	@cmake --build $(DEB_BUILD) -j $(JOBS)
	@cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	@ls $(DEB_BUILD)/bakorna_*.deb $(DEB_BUILD)/bakorna-door-dev_*.deb

# Lays every C++ source out as .clang-format says (CI checks it).
format: deps
	@scripts/check-format.sh --fix

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD)
