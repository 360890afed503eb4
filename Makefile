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

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: build
	$(BUILD)/mattrim-info-demo

clean:
	rm -rf $(BUILD)

# make install-frei0r [PREFIX=/usr/local]: mattrim.so and Mattrim.lmx into
# $(PREFIX)/lib/frei0r-1, where ffmpeg and MLT look; FREI0R_DIR=~/.frei0r-1/lib for one user.
PREFIX ?= /usr/local
FREI0R_DIR ?= $(PREFIX)/lib/frei0r-1

.PHONY: install-frei0r
install-frei0r: build
	install -d "$(FREI0R_DIR)"
	install -m 0644 $(BUILD)/frei0r/mattrim.so $(BUILD)/frei0r/Mattrim.lmx "$(FREI0R_DIR)"
