#!/usr/bin/env bash
# Native library and native tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (with float-to-integer overflow checks), the
# extension module built the same way running the tests of the views into
# records, of field values and of records as values and result lists
# (tests/test_views.py, tests/test_field_values.py, tests/test_values.py),
# then the re-entrancy test under ThreadSanitizer. Any sanitizer report fails
# the run (non-zero exit).
#
#   tools/ci_sanitizers.sh            # both jobs
#   tools/ci_sanitizers.sh address    # only address + undefined (native and extension)
#   tools/ci_sanitizers.sh thread     # only thread
#
# Build trees: build/sanitize-address (native tests and the extension) and
# build/sanitize-thread (native tests). The extension needs the Python of
# $PYTHON (default python3) with nanobind and pytest installed (the test
# extra); the interpreter itself is not instrumented, so the AddressSanitizer
# runtime is preloaded and leak detection is off (the interpreter keeps memory
# until exit by design). The 100,000-branch network cases are left to the plain
# build: GALMOR_SANITIZE_FILTER overrides the address job's gtest filter.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${GALMOR_SANITIZE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
which_jobs="${1:-all}"

python="${PYTHON:-python3}"

configure_and_build() {  # build_dir sanitizers python(ON|OFF) targets...
    local dir=$1 sanitizers=$2 with_python=$3
    shift 3
    local python_args=(-DGALMOR_BUILD_PYTHON="$with_python")
    if [[ "$with_python" == ON ]]; then
        python_args+=(-DPython_EXECUTABLE="$(command -v "$python")")
    fi
    # -O1 with line tables only (-g1): the stack traces name files and lines, and the
    # instrumented build compiles in less time than with full debug information.
    cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        "${python_args[@]}" -DGALMOR_BUILD_TESTS=ON -DGALMOR_SANITIZE="$sanitizers" >/dev/null
    cmake --build "$dir" --target "$@" --parallel "$jobs"
}

if [[ "$which_jobs" == all || "$which_jobs" == address ]]; then
    echo "== address,undefined"
    configure_and_build build/sanitize-address address,undefined,float-cast-overflow ON \
        galmor_native_tests _galmor_core
    asan="halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    ASAN_OPTIONS="$asan:detect_leaks=1:check_initialization_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        build/sanitize-address/galmor_native_tests --gtest_brief=1 \
        --gtest_filter="${GALMOR_SANITIZE_FILTER:--NetworkRobustnessLarge.*}"

    echo "== address,undefined: extension module"
    # The runtime goes first, and the C++ runtime with it: the interpreter does
    # not link libstdc++, and the runtime's exception interceptor must find it
    # loaded. The instrumented module comes first on the path, ahead of any
    # installed one.
    cxx="${CXX:-c++}"
    preload="$("$cxx" -print-file-name=libasan.so) $("$cxx" -print-file-name=libstdc++.so)"
    (
        export ASAN_OPTIONS="$asan:detect_leaks=0" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
        export LD_PRELOAD="$preload" PYTHONPATH="build/sanitize-address${PYTHONPATH:+:$PYTHONPATH}"
        "$python" -c 'import _galmor_core as m; assert "sanitize-address" in m.__file__, m.__file__'
        "$python" -m pytest -q -p no:cacheprovider tests/test_views.py tests/test_field_values.py \
            tests/test_values.py
    )
fi

if [[ "$which_jobs" == all || "$which_jobs" == thread ]]; then
    echo "== thread"
    configure_and_build build/sanitize-thread thread OFF galmor_reentrancy_tests
    # Only the re-entrancy suite, alone in its process, so that the lazily
    # built tables are first built by the racing threads themselves.
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
        build/sanitize-thread/galmor_reentrancy_tests --gtest_brief=1 --gtest_filter='Reentrancy.*'
fi
echo "sanitizers: no report"
