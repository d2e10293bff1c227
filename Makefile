# The README's two commands: `make run` and `make test`; `make package` for
# the Debian packages in $(BUILD)/packages.
BUILD ?= build
CHECK_BUILD ?= build-check
JOBS ?= $(shell nproc)

.PHONY: all deps build run test check bench package clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

# Only what the window needs, in this order: a display, the packages that
# building and running need, the three programs it starts.
run:
	@scripts/run --display-check
	@scripts/install-deps run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS) --target tarnwick tarnwick-master tarnwick-sim
	scripts/run $(BUILD)

test: build
	scripts/with-display ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# Core libraries and their tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target for a short, bounded time.
check: deps
	cmake -S . -B $(CHECK_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARNWICK_WITH_UI=OFF -DTARNWICK_SANITIZE=ON -DTARNWICK_FUZZ=ON
	cmake --build $(CHECK_BUILD) -j$(JOBS)
	ctest --test-dir $(CHECK_BUILD) --output-on-failure -j$(JOBS)
	scripts/run-fuzz $(CHECK_BUILD)

bench: build
	scripts/run-bench $(BUILD)

# Only the programs are built for it, not the tests.
package: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS) --target tarnwick_debs

clean:
	rm -rf $(BUILD) $(CHECK_BUILD)
