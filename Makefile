# The two commands a newcomer needs: `make run` and `make test`. Everything else is detail.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps build native ui test-native test-ui test-sandbox test-windows test-e2e test-e2e-page \
        fuzz bench windows clean package package-windows test-package

deps:
	@scripts/install-deps.sh

# --- build ------------------------------------------------------------------------------
# `make build` builds the page against the sandbox cloud (ui/.env); `make build RELEASE=1` reads the
# service's hosts from ui/.env.production.
ui: deps
	@if [ -f ui/package.json ]; then cd ui && npm run --silent $(if $(RELEASE),build:release,build); fi

native: deps
	@cmake -S . -B $(BUILD) -G Ninja -DVORNIC_PAGE_RELEASE=$(if $(RELEASE),ON,OFF) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build: ui native

# --- run --------------------------------------------------------------------------------
run: build
	@scripts/run.sh

# --- tests ------------------------------------------------------------------------------
test: build
	@$(MAKE) --no-print-directory test-native test-ui test-sandbox test-windows test-e2e-page test-e2e test-package

test-native:
	@$(BUILD)/tests/vornic_tests --gtest_brief=1

test-ui:
	@if [ -f ui/package.json ]; then cd ui && npx tsc --noEmit && npx vitest run; fi

test-sandbox:
	@if [ -f tools/sandbox-cloud/package.json ]; then cd tools/sandbox-cloud && npm test --silent; fi

test-windows:
	@if [ -x scripts/test-windows.sh ]; then scripts/test-windows.sh; fi

# The built page in Debian's chromium (playwright-core) against the sandbox cloud: e2e/page/*.test.mjs.
test-e2e-page:
	@if [ -f e2e/package.json ]; then cd e2e && node --test --test-concurrency=1 page/; fi

test-e2e:
	@if [ -x scripts/test-e2e.sh ]; then scripts/test-e2e.sh; fi

# --- extras -----------------------------------------------------------------------------
fuzz: deps
	@scripts/fuzz.sh

# Builds only what the benchmarks run (no test suite): the benchmark programs and the app.
bench: deps ui
	@cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIC_BUILD_BENCH=ON \
	  -DVORNIC_BUILD_TESTS=OFF -DVORNIC_BUILD_FUZZ=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS) --target vornic_benchmarks
	@scripts/bench.sh $(BUILD)-bench

windows: deps
	@scripts/build-windows.sh

# --- packages ---------------------------------------------------------------------------
# vornic-ai_<version>_<arch>.deb from the native build; a release: `make package RELEASE=1`
# (the page built with ui/.env.production)
package: build
	@BUILD=$(BUILD) scripts/package-deb.sh

# Vornic-AI-Setup-<version>.exe from the cross-built vornic-ai.exe (NSIS)
package-windows: deps
	@scripts/package-windows.sh

# builds the .deb from the current build, installs it (dpkg, as root), uses it from /usr/bin
# under Xvfb and removes it
test-package:
	@BUILD=$(BUILD) scripts/package-deb.sh
	@python3 tests/package/test_deb.py $(BUILD)/package/vornic-ai_*.deb

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-windows ui/dist
