# Entry points for people and CI. Everything builds out of tree under build/<preset>.

JOBS ?= $(shell nproc)

.PHONY: deps demo panel setup test test-asan test-tsan bench fuzz format-check check-cycles clean

FUZZ_SECONDS ?= 20

deps:
	@scripts/install-deps

# Installs the package on the stand-in, plugs in a simulated Tessel and streams through the ASIO driver;
# DEMO_ARGS passes options (e.g. DEMO_ARGS="--virtual --rate 96000 --buffer 64").
demo: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target tessel-demo
	build/default/tools/tessel-demo/tessel-demo $(DEMO_ARGS)

# Shows the control panel with a simulated Tessel connected, in a window on DISPLAY (or on an X server of its
# own when none is set); PANEL_ARGS passes options (e.g. PANEL_ARGS="--screenshot panel.png").
panel: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target tessel-panel
	build/default/tools/tessel-panel/tessel-panel $(PANEL_ARGS)

# Runs the installer launcher on a fresh machine in a state folder and tells what it installed; SETUP_ARGS passes
# options (e.g. SETUP_ARGS="--state DIR -msiargs '/i $MSIPATH /qn'"), taken as written ($ included).
setup: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target tessel-setup
	build/default/tools/tessel-setup/tessel-setup $(value SETUP_ARGS)

test: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# REALTIME_RUNS: how often the demo streams in real time at 192 kHz with 32-frame buffers.
REALTIME_RUNS ?= 10

bench: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target benchmarks tessel-demo
	@for b in build/default/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b" || exit 1; done
	@echo "== bench/demo-realtime $(REALTIME_RUNS)" && bench/demo-realtime $(REALTIME_RUNS)

# Builds the libFuzzer programs with clang and runs each for FUZZ_SECONDS.
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	@for f in $$(find build/fuzz -type f -name 'fuzz_*' -perm -u+x | sort); do \
	  log=build/fuzz/$$(basename $$f).log; \
	  if "$$f" -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/ >"$$log" 2>&1; then \
	    echo "$$f: $$(grep -E '^Done [0-9]+ runs' "$$log")"; \
	  else tail -40 "$$log"; echo "$$f: FAILED (log: $$log)"; exit 1; fi; done

# No library links itself through the libraries it links.
check-cycles: deps
	cmake --preset default >/dev/null
	scripts/check-build-cycles build/default

format-check:
	@git ls-files '*.h' '*.cpp' | xargs -r clang-format --dry-run -Werror

clean:
	rm -rf build
