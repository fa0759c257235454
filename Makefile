# Front door. `make run` and `make test` install what they need first.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

SANITIZE_DIR ?= build-sanitize

.PHONY: all deps build build-server run test unit api deb bench bench-district bench-central bench-failover sanitize fuzz clean

all: build

deps:
	./scripts/install-deps.sh

$(BUILD_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The server alone, so a first start does not wait for the tests to compile.
build-server: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target taruvo

run: build-server
	./$(BUILD_DIR)/taruvo

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The Debian package: $(BUILD_DIR)/taruvo_<version>_<arch>.deb (see packaging/).
deb: build-server
	cmake --build $(BUILD_DIR) --target deb

unit: build
	./$(BUILD_DIR)/unit_tests

api: build
	./$(BUILD_DIR)/api_tests
	cd $(BUILD_DIR) && ctest -R api_tests_postgres -j $(JOBS) --output-on-failure

bench:
	./scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	./bench/run.sh $(BUILD_DIR)

# A district's exam day alone: 10,000 students and 20 proctors for five
# minutes (bench/district.sh; DISTRICT_* change it).
bench-district:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target taruvo loadsim
	./bench/district.sh $(BUILD_DIR)

# A central service on this machine: PostgreSQL, CENTRAL_PROCESSES Taruvo
# processes (2) and nginx with the shipped example, under the simulator
# (bench/central.sh; CENTRAL_STUDENTS, CENTRAL_DURATION change it).
bench-central:
	./scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target taruvo loadsim
	./bench/central.sh $(BUILD_DIR) $(or $(CENTRAL_PROCESSES),2)

# A failover under load: a primary and a synchronous standby, two Taruvo
# processes and nginx; the primary is killed during saves and the standby
# promoted (bench/failover.sh; FAILOVER_STUDENTS, FAILOVER_DURATION,
# FAILOVER_AFTER, FAILOVER_PROMOTE_AFTER change it).
bench-failover:
	./scripts/install-deps.sh --bench
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target taruvo loadsim
	./bench/failover.sh $(BUILD_DIR)

# The unit and API tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run. The browser suites
# and the package check run once, in `make test`: they test the pages and the
# packaging, not the server's memory, and would double the run's time.
# Sanitizer instrumentation makes g++ 12 warn inside its own headers, so the
# no-warning rule is held by the ordinary build only.
$(SANITIZE_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DTARUVO_WERROR=OFF \
	  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	  -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" \
	  -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="-fsanitize=address,undefined"

sanitize: deps $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E 'browser_tests|package_tests|api_tests_postgres'

# Each reader of outside input under libFuzzer for FUZZ_SECONDS (see fuzz/run.sh).
fuzz:
	./scripts/install-deps.sh --fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) ./fuzz/run.sh build-fuzz

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) build-fuzz
