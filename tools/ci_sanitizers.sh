#!/usr/bin/env bash
# Native library and native tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (with float-to-integer overflow checks), then
# the re-entrancy test under ThreadSanitizer. Any sanitizer report fails the
# run (non-zero exit).
#
#   tools/ci_sanitizers.sh            # both jobs
#   tools/ci_sanitizers.sh address    # only address + undefined
#   tools/ci_sanitizers.sh thread     # only thread
#
# Build trees: build/sanitize-address and build/sanitize-thread (Python
# extension off). The 100,000-branch network cases are left to the plain
# build: GALMOR_SANITIZE_FILTER overrides the address job's gtest filter.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${GALMOR_SANITIZE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
which_jobs="${1:-all}"

configure_and_build() {  # build_dir sanitizers
    cmake -S . -B "$1" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DGALMOR_BUILD_PYTHON=OFF -DGALMOR_BUILD_TESTS=ON -DGALMOR_SANITIZE="$2" >/dev/null
    cmake --build "$1" --target galmor_native_tests --parallel "$jobs"
}

if [[ "$which_jobs" == all || "$which_jobs" == address ]]; then
    echo "== address,undefined"
    configure_and_build build/sanitize-address address,undefined,float-cast-overflow
    ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        build/sanitize-address/galmor_native_tests --gtest_brief=1 \
        --gtest_filter="${GALMOR_SANITIZE_FILTER:--NetworkRobustnessLarge.*}"
fi

if [[ "$which_jobs" == all || "$which_jobs" == thread ]]; then
    echo "== thread"
    configure_and_build build/sanitize-thread thread
    # Only the re-entrancy suite, alone in its process, so that the lazily
    # built tables are first built by the racing threads themselves.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
        build/sanitize-thread/galmor_native_tests --gtest_brief=1 --gtest_filter='Reentrancy.*'
fi
echo "sanitizers: no report"
