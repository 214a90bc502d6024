# The README's commands: `make run`, `make test`, `make bench` (plus sanitizer runs).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test run bench tsan asan clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	scripts/test-env ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

# Without an X11 display the application says so and exits.
run: build
	$(BUILD)/App/sayvelo

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSAYVELO_BUILD_TESTS=ON
	cmake --build build-bench -j $(JOBS)
	@# The on-device bench needs no desktop, and looks for models under the user's own home.
	@for b in build-bench/bench/*/bench_*; do \
		[ -x "$$b" ] || continue; echo "== $$b"; \
		case "$$b" in */bench_ondevice) "$$b" ;; *) scripts/test-env "$$b" ;; esac || true; \
	done

# Under ThreadSanitizer: Core's concurrency, and the children, servers and connections of the
# process host, the on-device engine and the streaming engines.
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DSAYVELO_SANITIZE=thread -DSAYVELO_BUILD_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target CoreTests ProcessHostKitTests TranscriptionKitTests
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L '^(core|process|ondevice|streaming)$$' \
		-j $(JOBS) --output-on-failure --timeout 300

# Leaks inside third-party libraries are suppressed (tests/sanitizers/lsan.supp), the project's
# own never are.
asan: deps
	cmake -S . -B build-asan -G Ninja -DSAYVELO_SANITIZE=address -DSAYVELO_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
		scripts/test-env ctest --test-dir build-asan -j $(JOBS) --output-on-failure --timeout 300

clean:
	rm -rf $(BUILD) build-bench build-tsan build-asan
