#!/bin/sh
# run-fuzzer.sh FUZZER WORK_CORPUS SEED_CORPUS SECONDS COVERAGE_FILE [libFuzzer options...]
# Runs one fuzz target for a bounded time over its working corpus and its committed seeds, prints
# the run's closing coverage and feature counts and appends them to COVERAGE_FILE.
# NV_FUZZ_SECONDS, when set, replaces every target's own time (CI runs each target for a short while;
# the README says how to run one for longer).
fuzzer=$1 work=$2 seeds=$3 seconds=${NV_FUZZ_SECONDS:-$4} coverage=$5
shift 5
name=$(basename "$fuzzer")
mkdir -p "$work" "$(dirname "$coverage")" || exit 1
log="$work.log"
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "$@" "$work" "$seeds" >"$log" 2>&1
rc=$?
# The last status line of libFuzzer ("#N DONE cov: C ft: F corp: ...", or the last "pulse"/"NEW" line
# when the run stopped on a finding) holds the counts.
last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
cov=$(printf '%s\n' "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
ft=$(printf '%s\n' "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
line="$name: cov ${cov:-?} ft ${ft:-?} runs ${runs:-?} in ${seconds} s (exit $rc)"
echo "$line"
echo "$line" >>"$coverage"
if [ $rc -ne 0 ]; then
  tail -n 60 "$log"
fi
exit $rc
