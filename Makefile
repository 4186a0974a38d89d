# make play   builds BAKORNA and plays it locally on the sample configuration
# make test   builds everything (plain and with ASan+UBSan) and runs every test
# make bench  prints the speed and idle-CPU figures

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN  := -G Ninja

.PHONY: all deps build asan play test test-plain test-asan bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DDOOR_SANITIZE=ON -DDOOR_BENCH=OFF >/dev/null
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

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
