#!/usr/bin/env bash
# Builds every fuzz target as a libFuzzer program (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for SECONDS
# (default 30), several at once, starting from its corpus in the tree. Prints
# executions, coverage and crashes per target, and exits 1 when any target found
# a crash, leak, time-out or difference: its input is left in
# build-fuzz/findings/TARGET/, to be kept in the corpus with the fix.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENLOW_FUZZ=ON -DFENLOW_WERROR=ON >/dev/null
mapfile -t entries < <(grep '=' build-fuzz/fuzz_targets.txt)
if [ $# -gt 0 ]; then
  wanted=" $* "
  selected=()
  for entry in "${entries[@]}"; do [[ $wanted == *" ${entry%%=*} "* ]] && selected+=("$entry"); done
  entries=("${selected[@]}")
fi
names=("${entries[@]%%=*}")
cmake --build build-fuzz -j"$(nproc)" --target "${names[@]}" >/dev/null

rm -rf build-fuzz/findings build-fuzz/scratch build-fuzz/logs
mkdir -p build-fuzz/logs
run_one() {
  local name=${1%%=*} corpus=${1#*=}
  mkdir -p "build-fuzz/findings/$name" "build-fuzz/scratch/$name"
  # New inputs go to the scratch folder; the corpus in the tree is only read.
  timeout $((seconds + 120)) "build-fuzz/bin/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name/" \
    "build-fuzz/scratch/$name" "$corpus" >"build-fuzz/logs/$name.log" 2>&1 || true
}
export -f run_one
export seconds
jobs=$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))
printf '%s\n' "${entries[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}

failed=0
printf '%-32s %14s %8s %8s\n' target executions coverage crashes
for name in "${names[@]}"; do
  log=build-fuzz/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  crashes=$(find "build-fuzz/findings/$name" -type f | wc -l)
  if [ -z "$runs" ]; then crashes=$((crashes > 0 ? crashes : 1)); fi
  printf '%-32s %14s %8s %8s\n' "$name" "${runs:-?}" "${cov:-?}" "$crashes"
  if [ "$crashes" -gt 0 ]; then
    failed=1
    echo "--- $name ($log):"
    grep -m20 -E 'ERROR|SUMMARY|==[0-9]+==|Test unit written|difference|runtime error' "$log" || tail -20 "$log"
  fi
done
exit $failed
