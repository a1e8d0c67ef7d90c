#!/usr/bin/env bash
# Builds the whole system and its tests with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak detection (build/asan) and runs every
# test, whole-program tests included (they start build/asan's VelnFramework),
# each under an Xvfb of its own (scripts/own_display.sh).
# Leaks of the GL driver and X libraries are ignored through tests/lsan.supp;
# leak stacks are unwound in full so that those entries can match them.
# Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/deps.sh
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Every program gets the definitions of tests/sanitizer/runtime.c (why: see
# there), exported so that the libraries it loads take them.
mkdir -p build/asan
runtime="$root/build/asan/sanitizer_runtime.o"
if [ ! -f "$runtime" ] || [ tests/sanitizer/runtime.c -nt "$runtime" ]; then
  cc -O2 -fPIC -Wall -Wextra -c tests/sanitizer/runtime.c -o "$runtime"
fi
link="-fsanitize=address,undefined $runtime"
for symbol in __register_frame __deregister_frame dlclose; do
  link+=" -Wl,--export-dynamic-symbol=$symbol"
done
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" >/dev/null
cmake --build build/asan -j"$(nproc)"
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
# fast_unwind_on_malloc=0: the frame-pointer unwinder stops in the first
# library built without frame pointers (the GL driver), leaving a stack that
# names no library for tests/lsan.supp to match; libgcc's unwinder reaches
# the program's main.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0${VELN_LSAN_EXTRA:+:$VELN_LSAN_EXTRA}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir build/asan --output-on-failure -j"$(nproc)" "$@"
