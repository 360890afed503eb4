# make test: install what is missing, build, run every test.
# make demo: install what is missing, build, render the bundled sample.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all deps build test demo clean

all: build

deps:
	scripts/install-deps.sh build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

test: build windows test-native test-asan test-tsan test-fuzz

test-native: build windows preview-deps
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: build
	scripts/demo.sh $(BUILD) out

# The preview page's browser test: chromium from Debian, playwright-core from npm as
# pinned in tests/preview/package-lock.json, installed into the build folder.
.PHONY: preview-deps
preview-deps: build
	scripts/install-deps.sh preview
	npm ci --prefix $(BUILD)/tests/preview --no-audit --no-fund --loglevel=error

clean:
	rm -rf $(BUILD) build-win build-asan build-tsan build-fuzz build-bench

# make install-frei0r [PREFIX=/usr/local]: mattrim.so and Mattrim.lmx into
# $(PREFIX)/lib/frei0r-1, where ffmpeg and MLT look; FREI0R_DIR=~/.frei0r-1/lib for one user.
PREFIX ?= /usr/local
FREI0R_DIR ?= $(PREFIX)/lib/frei0r-1

.PHONY: install-frei0r
install-frei0r: build
	install -d "$(FREI0R_DIR)"
	install -m 0644 $(BUILD)/frei0r/mattrim.so $(BUILD)/frei0r/Mattrim.lmx "$(FREI0R_DIR)"

# Reliability runs, each in its own build folder: the suite under ASan + UBSan
# (build-asan), the threaded tests under TSan (build-tsan), and a ~30 s smoke run of
# every fuzz target (build-fuzz). The long fuzz run: scripts/fuzz.sh long [SECONDS].
.PHONY: test-native test-asan test-tsan test-fuzz
test-asan: deps
	JOBS=$(JOBS) scripts/sanitize.sh asan

test-tsan: deps
	JOBS=$(JOBS) scripts/sanitize.sh tsan

test-fuzz: deps
	scripts/install-deps.sh fuzz
	JOBS=$(JOBS) scripts/fuzz.sh smoke

# make windows: the 64-bit Windows DLL, cross-built with MinGW-w64 into
# $(WIN_BUILD)/Mattrim.lmx (the native tests read build-win).
WIN_BUILD ?= build-win

.PHONY: windows
windows: deps
	scripts/install-deps.sh windows
	cmake -DBUILD_DIR=$(WIN_BUILD) -DJOBS=$(JOBS) -P cmake/windows_build.cmake
