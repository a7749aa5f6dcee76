#!/usr/bin/env bash
# Coverage-guided search of the file readers with libFuzzer.
#
#   scripts/fuzz.sh [--keep] [--check] [--jobs N] TARGET...|all [SECONDS]
#
# Builds the fuzz targets in build-fuzz/ with clang: libFuzzer, every
# library and module instrumented for coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer. Then runs each target named (all: every
# target), in turn, for SECONDS (default 60) and prints, per target, the
# runs, the edges covered, the corpus size, the new inputs found and the
# inputs that crashed, leaked, hung or ran out of memory. The search goes
# on after such an input; each one is kept in build-fuzz/artifacts/TARGET/.
# --jobs N searches N targets at once (default 1), each with one worker:
# all 21 targets for ten minutes each take three and a half hours one at a time,
# an hour and three quarters two at a time on two cores.
#
# --keep merges the new inputs that add coverage into fuzz/corpus/TARGET/
# with libFuzzer's -merge=1: files under 16 KiB, or smaller ones when the
# folder would pass 1 MiB. It copies the artifacts into
# fuzz/crashers/TARGET/ (give each a line in fuzz/README.md).
#
# --check (what the test command runs after the tests): the build must
# succeed, and the run fails (status 1) when a target crashed or leaked;
# hangs and running out of memory are listed but do not fail it, since a
# busy machine can cause them. Ends with "fuzz: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'
}

keep=0
check=0
jobs=1
args=()
while (($#)); do
  case "$1" in
    --keep) keep=1 ;;
    --check) check=1 ;;
    --jobs)
      (($# >= 2)) || { echo "fuzz.sh: --jobs needs a number" >&2; exit 2; }
      jobs=$2
      shift ;;
    --jobs=*) jobs=${1#--jobs=} ;;
    -h|--help) usage; exit 0 ;;
    *) args+=("$1") ;;
  esac
  shift
done
if ! [[ "$jobs" =~ ^[0-9]+$ ]] || ((jobs < 1)); then
  echo "fuzz.sh: --jobs must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
if ((${#args[@]} < 1)); then
  usage >&2
  exit 2
fi
# A last word that is a number is the time; the words before it name targets.
seconds=60
if ((${#args[@]} > 1)) && [[ "${args[-1]}" =~ ^-?[0-9]+$ ]]; then
  seconds=${args[-1]}
  unset 'args[-1]'
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "fuzz.sh: SECONDS must be a whole number above 0, not '$seconds'" >&2
  exit 2
fi
for tool in clang clang++ cmake; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done

BUILD=build-fuzz
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# -O1 keeps the search fast and the reports readable; assertions stay on.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DLG_FUZZ=ON -DLG_TESTS=ON -DLG_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1" \
  "${launcher[@]}" >/dev/null
mapfile -t known < "$BUILD/fuzz-targets.txt"
if [[ "${args[*]}" == all ]]; then
  targets=("${known[@]}")
else
  targets=()
  for what in "${args[@]}"; do
    if [[ " ${known[*]} " != *" $what "* ]]; then
      echo "fuzz.sh: no fuzz target '$what' (targets: ${known[*]})" >&2
      exit 2
    fi
    targets+=("$what")
  done
fi
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$BUILD" -j"$(nproc)" --target "${build_targets[@]}"

# The last value of FIELD ("cov:", "corp:") in a libFuzzer log.
last_field() {
  grep -o "$1 [0-9]*" "$2" | tail -1 | awk '{print $2}'
}

# Searches one target. Its messages go to $BUILD/report-TARGET.txt and its
# table row to $BUILD/row-TARGET.txt, so that several can run at once.
search() {
  local t=$1
  {
    bin="$BUILD/bin/fuzz_$t"
    work="$BUILD/corpus/$t"
    art="$BUILD/artifacts/$t"
    seeds="fuzz/corpus/$t"
    log="$BUILD/fuzz-$t.log"
    mkdir -p "$work" "$art" "$seeds"
    found_before=$(find "$work" -type f | wc -l)
    art_before=$(find "$art" -type f | wc -l)
    # One worker process: crashes, leaks, hangs and running out of memory
    # are kept as artifacts and the search goes on. A document as large as
    # the host takes may be allocated (its untouched rows cost nothing):
    # the RSS limit, not the allocation size, tells what memory was used.
    start=$(date +%s)
    nice "$bin" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=16384 \
      -artifact_prefix="$art/" "$work" "$seeds" >"$log" 2>&1 || true
    elapsed=$(( $(date +%s) - start ))
    runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
    edges=$(last_field 'cov:' "$log")
    corpus=$(last_field 'corp:' "$log")
    found=$(( $(find "$work" -type f | wc -l) - found_before ))
    bad=$(( $(find "$art" -type f | wc -l) - art_before ))
    # Crashes and leaks found by this run: what fails a check.
    faults=$(find "$art" -type f \( -name 'crash-*' -o -name 'leak-*' \) -newermt "@$start" | wc -l)
    echo "$faults" >"$BUILD/faults-$t.txt"
    runs=${runs:-0}
    rate=$(( elapsed > 0 ? runs / elapsed : runs ))
    row=$(printf '%-20s %10s %7s %7s %6s %8s %8s' "$t" "$runs" "${edges:-?}" "${corpus:-?}" "$found" "$bad" "$rate")
    echo "$row" >"$BUILD/row-$t.txt"
    echo "   runs ${runs}, edges ${edges:-?}, corpus ${corpus:-?}, new inputs ${found}, crashes ${bad}, ${rate} runs/s"
    if ((bad > 0)); then
      find "$art" -type f -newermt "@$start" -printf '   artifact: %p\n'
    fi

    if ((keep)); then
      # Smaller candidates until the merged folder fits under the cap.
      kept=0
      for limit in 16 8 4 2; do
        merged=$(mktemp -d)
        candidates=$(mktemp -d)
        cp -a "$seeds/." "$merged/"
        find "$work" -type f -size -"$((limit * 1024))c" -exec cp {} "$candidates/" \;
        nice "$bin" -merge=1 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=16384 -artifact_prefix="$art/" \
          "$merged" "$candidates" \
          >"$BUILD/merge-$t.log" 2>&1 || true
        kib=$(du -sk --apparent-size "$merged" | awk '{print $1}')
        if ((kib <= 1024)); then
          added=$(( $(find "$merged" -type f | wc -l) - $(find "$seeds" -type f | wc -l) ))
          cp -n "$merged"/* "$seeds/" 2>/dev/null || true
          echo "   kept ${added} input(s) under ${limit} KiB in $seeds (${kib} KiB)"
          kept=1
        fi
        rm -rf "$merged" "$candidates"
        ((kept)) && break
      done
      ((kept)) || echo "   corpus not kept: fuzz/corpus/$t would pass 1024 KiB even with inputs under 2 KiB" >&2
      if ((bad > 0)); then
        mkdir -p "fuzz/crashers/$t"
        find "$art" -type f -newermt "@$start" -exec cp {} "fuzz/crashers/$t/" \;
        echo "   artifacts copied to fuzz/crashers/$t: give each a line in fuzz/README.md"
      fi
    fi
  } >"$BUILD/report-$t.txt" 2>&1
}

running=0
for t in "${targets[@]}"; do
  rm -f "$BUILD/row-$t.txt" "$BUILD/faults-$t.txt"
  echo "== $t: searching for ${seconds}s (log: $BUILD/fuzz-$t.log)"
  if ((jobs == 1)); then
    search "$t"
    cat "$BUILD/report-$t.txt"
    continue
  fi
  search "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
if ((jobs > 1)); then
  for t in "${targets[@]}"; do
    echo "== $t"
    cat "$BUILD/report-$t.txt"
  done
fi

echo
printf '%-20s %10s %7s %7s %6s %8s %8s\n' target runs edges corpus new crashes runs/s
for t in "${targets[@]}"; do cat "$BUILD/row-$t.txt" 2>/dev/null || echo "$t (no result)"; done

if ((check)); then
  passed=0
  failed=0
  for t in "${targets[@]}"; do
    faults=$(cat "$BUILD/faults-$t.txt" 2>/dev/null || echo 1)
    if ((faults == 0)); then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "fuzz.sh: $t: ${faults} crash(es) or leak(s); inputs in $BUILD/artifacts/$t/, log $BUILD/fuzz-$t.log" >&2
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  ((failed == 0)) || exit 1
fi
