# make test: install what is missing, build, run every test.
# make run:  install what is missing, build, run the program headless.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
FRAMES ?= 600

.PHONY: setup configure build test run clean

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

run: build
	@$(BUILD_DIR)/game/ztgame --frames $(FRAMES)

clean:
	@rm -rf build
