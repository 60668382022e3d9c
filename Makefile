# Entry points on a fresh Debian machine: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD?= build-bench
JOBS       ?= $(shell nproc)
DEB_BUILD  ?= build-deb
# Where `make install` puts everything, and a staging root before it (as a
# package build uses): the files land in $(DESTDIR)$(PREFIX).
PREFIX     ?= /usr/local
DESTDIR    ?=
CMAKE_FLAGS?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DNUV_WERROR=ON
endif

.PHONY: all bootstrap build test test-asan run bench clean install uninstall deb

all: build

bootstrap:
	@bash scripts/bootstrap.sh

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: bootstrap
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUV_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE e2e

run: build
	$(BUILD)/src/player/rivuvud examples/demo.nuv

bench: bootstrap
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUV_BUILD_TESTS=OFF -DNUV_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(DEB_BUILD) $(WEB_BUILD)

# The programs, the library (shared and static) with its header and nuv.pc,
# the manual pages, the shell completions and the demo song.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# Removes what `make install` put there, for the same PREFIX and DESTDIR.
uninstall: build
	@bash scripts/uninstall.sh $(BUILD) "$(DESTDIR)"

# rivuvud_VERSION_ARCH.deb, libnuv1_... and libnuv-dev_... in $(DEB_BUILD).
deb: bootstrap
	@bash scripts/build_deb.sh $(DEB_BUILD)

# Every fuzz target for FUZZ_SECONDS each (default 60), all at once; fails on any finding.
.PHONY: fuzz
fuzz: bootstrap
	bash scripts/fuzz.sh $(if $(FUZZ_SECONDS),--seconds $(FUZZ_SECONDS))

# The browser player: the engine in WebAssembly and its page, in build-web/site
# (emscripten's tools find their helpers through NODE_PATH). web-serve serves
# it on localhost only; test-web drives it in headless Chromium.
WEB_BUILD ?= build-web
WEB_PORT  ?= 8000
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs
.PHONY: web web-serve test-web
web: bootstrap
	@$(EMSCRIPTEN_ENV) emcmake cmake -S web -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@$(EMSCRIPTEN_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

web-serve: web
	@echo "web-serve: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops it)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_BUILD)/site

test-web: web build
	npm ci --no-audit --no-fund
	NUV_WEB_SITE=$(WEB_BUILD)/site NUV_WEB_OUT=$(WEB_BUILD) NUVTOOL=$(BUILD)/src/tool/nuvtool \
	  node --test --test-concurrency=1 tests/web/
