#!/usr/bin/env bash
# Runs the test suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (with LeakSanitizer), and under ThreadSanitizer.
#   scripts/sanitize.sh [address|thread]...   (default: both)
# The address build is clang's, instrumented for libFuzzer as well, so that
# scripts/fuzz.sh runs the fuzz targets from the same build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kinds=("$@")
# -O1 and line tables only: what the sanitizers need for their reports, at
# two thirds of the build time of -O2 -g.
flags="-O1 -g1 -DNDEBUG"
[ "${#kinds[@]}" -gt 0 ] || kinds=(address thread)
for kind in "${kinds[@]}"; do
    case "$kind" in
    address)
        build="${VARNHOLT_FUZZ_BUILD_DIR:-$root/build-fuzz}"
        CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
            -DVARNHOLT_FUZZ=ON -DVARNHOLT_BENCH=OFF -DVARNHOLT_WERROR=ON >/dev/null
        ;;
    thread)
        build="$root/build-thread"
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
            -DVARNHOLT_SANITIZE=thread -DVARNHOLT_BENCH=OFF -DVARNHOLT_WERROR=ON >/dev/null
        ;;
    *)
        echo "unknown sanitizer: $kind" >&2
        exit 2
        ;;
    esac
    # ThreadSanitizer runs the suites whose code shares memory between
    # threads: the module's framework, the embedded database, the logon and
    # the program's server (whose tests run the instrumented program). The
    # pages render on one thread, the Samba backend and the machine's
    # accounts share no memory across their processes; the address build
    # runs every suite but one (below).
    selection=()
    if [ "$kind" = thread ]; then
        threaded='^(extension_tests|netapi_conformance_tests|sam_tests|sam_crash_tests|host_[a-z_]*test)$'
        mapfile -t targets < <(ctest --test-dir "$build" -N | awk '/Test +#/ {print $3}' |
            grep -E "$threaded" | grep -v domain)
        selection=(-R "^($(IFS='|'; echo "${targets[*]}"))\$")
        cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
    else
        # Every suite but the account API's cases on the domain: their time
        # is the controller's (a minute on two cores, the longest of the
        # run), and the domain's own suites run the backend's code under
        # the sanitizers as well.
        selection=(-E '^netapi_conformance_samba_tests$')
        cmake --build "$build" -j "$(nproc)"
    fi
    # Twice as many suites as CPUs, as scripts/test.sh runs them: they wait
    # on their servers more than they compute.
    # The Samba worker's directory library loads its modules with
    # RTLD_DEEPBIND, which the sanitizers' runtimes cannot take.
    LDB_MODULES_DISABLE_DEEPBIND=1 \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir "$build" --output-on-failure -j "$(( $(nproc) * 2 ))" "${selection[@]}"
done
