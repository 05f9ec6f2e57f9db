#!/bin/sh
# Builds and runs every test: the normal build, the sanitizer build, the
# thread-race build of the programs that run helper threads, and each fuzz
# target over its seed corpus.
set -e
cd "$(dirname "$0")/.."
JOBS=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBV_SANITIZE=ON -DBV_BENCH=OFF
cmake --build build-asan -j "$JOBS"
# GTK leaves libfontconfig, libglib and libdbus allocations at every exit.
# Locals live in frames of their own that stay poisoned after return, so an
# event or callback reaching an object on a finished stack frame fails at
# once instead of jumping through whatever the stack holds later.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/../tests/support/lsan.supp" \
    ctest --output-on-failure -j "$JOBS")

# ThreadSanitizer over the helper threads of the database, the codecs and
# the thumbnail read-ahead: only those test programs and their libraries
# are built. A report fails the test at once.
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_TSAN=ON
cmake --build build-tsan -j "$JOBS" --target thread_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$JOBS")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBV_FUZZ=ON
cmake --build build-fuzz -j "$JOBS"
(cd build-fuzz && ctest --output-on-failure -j "$JOBS")
