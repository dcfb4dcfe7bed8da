# The two commands a newcomer needs: `make run` and `make test`. Everything else is detail.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build native ui test-native test-ui test-sandbox test-windows test-e2e \
        fuzz bench windows clean

deps:
	@scripts/install-deps.sh

# --- build ------------------------------------------------------------------------------
ui: deps
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi

native: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build: ui native

# --- run --------------------------------------------------------------------------------
run: build
	@scripts/run.sh

# --- tests ------------------------------------------------------------------------------
test: build
	@$(MAKE) --no-print-directory test-native test-ui test-sandbox test-windows test-e2e

test-native:
	@$(BUILD)/tests/vornic_tests --gtest_brief=1

test-ui:
	@if [ -f ui/package.json ]; then cd ui && npx tsc --noEmit && npx vitest run; fi

test-sandbox:
	@if [ -f tools/sandbox-cloud/package.json ]; then cd tools/sandbox-cloud && npm test --silent; fi

test-windows:
	@if [ -x scripts/test-windows.sh ]; then scripts/test-windows.sh; fi

test-e2e:
	@if [ -x scripts/test-e2e.sh ]; then scripts/test-e2e.sh; fi

# --- extras -----------------------------------------------------------------------------
fuzz: deps
	@scripts/fuzz.sh

# Builds only what the benchmarks run (no test suite): the benchmark programs and the app.
bench: deps
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIC_BUILD_BENCH=ON \
	  -DVORNIC_BUILD_TESTS=OFF -DVORNIC_BUILD_FUZZ=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target vornic_benchmarks
	@scripts/bench.sh $(BUILD)-bench

windows: deps
	@scripts/build-windows.sh

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-windows ui/dist
