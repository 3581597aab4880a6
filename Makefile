# Entry points for developers, operators and CI. Every target installs what is
# missing first, so they all work on a fresh machine.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps configure build run test test-all bench asan tsan sanitize clean format

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/ombrix-server

# Quick and end-to-end tests; soak tests run with `make test-all`.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -LE soak $(CTEST_ARGS)

test-all: build
	cd $(BUILD_DIR) && ctest --output-on-failure $(CTEST_ARGS)

bench: build
	@set -e; for b in $(BUILD_DIR)/bench/*; do echo "== $$b"; $$b; done

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DOMBRIX_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -LE soak $(CTEST_ARGS)

tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DOMBRIX_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -LE soak $(CTEST_ARGS)

sanitize: asan tsan

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan
