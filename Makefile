# make demo   install the build packages if missing, build, render the bundled sample
# make test   install every package group, build, cross-build, run every test: the
#             native suite, the Windows DLL under Wine, the aarch64 build under
#             qemu-aarch64, ASan + UBSan, TSan, fuzz
# make check  build and run the native tests that need no cross build, Wine, qemu,
#             ffmpeg or melt (labels external, windows and arm left out), and
#             format-check: the quick loop
# make format-check  every tracked C++ file as clang-format-14 formats it
BUILD ?= build
WIN_BUILD ?= build-win
ARM_BUILD ?= build-arm
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# The install-deps groups a target needs. Set per target, so `make test` installs
# every group before configure runs, and deps runs once with the widest set.
GROUPS ?= build
ALL_GROUPS = build farmcheck windows arm frei0r editors preview farm python fuzz bench
check: GROUPS = build farmcheck
test: GROUPS = $(ALL_GROUPS)
windows: GROUPS = build windows
arm: GROUPS = build arm
test-fuzz: GROUPS = build fuzz

.PHONY: all deps configure build check format-check test test-native demo clean windows win-build \
	arm arm-build

all: build

deps:
	scripts/install-deps.sh $(GROUPS)

# Configure every time: cheap once configured, and a configure that failed is retried.
configure: deps
	cmake -S . -B $(BUILD) -DMATTRIM_WINDOWS_BUILD=$(abspath $(WIN_BUILD)) \
	  -DMATTRIM_ARM_BUILD=$(abspath $(ARM_BUILD)) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

check: build format-check
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) -LE 'external|windows|arm'

# The repository's .clang-format, checked with Debian 12's clang-format; a file that
# differs is named with the lines to change.
format-check:
	@command -v clang-format-14 >/dev/null || { echo "format-check: clang-format-14 is missing: apt-get install clang-format-14"; exit 1; }
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror

test: deps build win-build arm-build preview-deps test-native test-asan test-tsan test-fuzz

# The whole native suite, the Windows, aarch64 and external tests too; installs
# nothing past the build group, so a missing program fails its tests.
test-native: build win-build arm-build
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
	rm -rf $(BUILD) $(WIN_BUILD) $(ARM_BUILD) build-asan build-tsan build-fuzz build-bench

# make install-frei0r [PREFIX=/usr/local] [FREI0R_DIR=lib/frei0r-1]: mattrim.so and
# its Mattrim.lmx into FREI0R_DIR, under PREFIX unless absolute; ffmpeg and MLT look
# in PREFIX/lib/frei0r-1 and ~/.frei0r-1/lib. Everything: cmake --install build.
# These installs fill the folder named through a component of the build's install
# (NAME_folder), so nothing they are given stays in the build's cache.
PREFIX ?= /usr/local
FREI0R_DIR ?= lib/frei0r-1
FREI0R_FOLDER = $(if $(filter /%,$(FREI0R_DIR)),$(FREI0R_DIR),$(PREFIX)/$(FREI0R_DIR))

.PHONY: install-frei0r
install-frei0r: build
	cmake --install $(BUILD) --component frei0r_folder --prefix "$(FREI0R_FOLDER)"

# Reliability runs, each in its own build folder: the suite under ASan + UBSan
# (build-asan), the threaded tests under TSan (build-tsan), and a ~30 s smoke run of
# every fuzz target (build-fuzz). The long fuzz run: scripts/fuzz.sh long [SECONDS].
# The ASan run reads the cross build too.
.PHONY: test-asan test-tsan test-fuzz
test-asan: deps win-build
	JOBS=$(JOBS) WIN_BUILD=$(abspath $(WIN_BUILD)) scripts/sanitize.sh asan

test-tsan: deps
	JOBS=$(JOBS) scripts/sanitize.sh tsan

test-fuzz: deps
	JOBS=$(JOBS) scripts/fuzz.sh smoke

# make windows: installs MinGW-w64 and Wine if missing, then cross-builds the 64-bit
# Windows DLL into $(WIN_BUILD)/Mattrim.lmx, with the Windows test host.
windows: deps win-build

win-build:
	cmake -DBUILD_DIR=$(WIN_BUILD) -DJOBS=$(JOBS) -P cmake/windows_build.cmake

# make arm: installs the aarch64 cross compiler and qemu-user if missing, then
# cross-builds the effect, the host's blur engine and their tests into $(ARM_BUILD),
# which the arm tests run under qemu-aarch64.
arm: deps arm-build

arm-build:
	cmake -DBUILD_DIR=$(ARM_BUILD) -DJOBS=$(JOBS) -P cmake/arm_build.cmake

# make install-kdenlive: the effect's description where Kdenlive reads one user's
# effects; KDENLIVE_DIR=/usr/share/kdenlive/effects for every user.
# make install-shotcut SHOTCUT_SHARE=DIR: the filter into Shotcut's own share folder,
# the one beside its program (/usr/share/shotcut for Debian's).
# Both editors run the filter through the bridge: install-frei0r as well. A package
# build takes all of it from cmake --install (components kdenlive and shotcut).
XDG_DATA_HOME ?= $(HOME)/.local/share
KDENLIVE_DIR ?= $(XDG_DATA_HOME)/kdenlive/effects

.PHONY: install-kdenlive install-shotcut uninstall
install-kdenlive: configure
	cmake --install $(BUILD) --component kdenlive_folder --prefix "$(KDENLIVE_DIR)"

install-shotcut: configure
	@test -d "$(SHOTCUT_SHARE)/qml/filters" || { echo "install-shotcut: SHOTCUT_SHARE='$(SHOTCUT_SHARE)' is not a Shotcut share folder (one holding qml/filters)" >&2; exit 2; }
	cmake --install $(BUILD) --component shotcut_folder --prefix "$(SHOTCUT_SHARE)/qml/filters/mattrim"

# make uninstall: removes the files the installs from $(BUILD) put, cmake --install's
# and the targets above, as the manifests cmake --install leaves in $(BUILD) list them.
uninstall:
	scripts/uninstall.sh $(BUILD)
