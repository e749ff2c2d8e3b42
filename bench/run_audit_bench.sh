#!/usr/bin/env bash
# What the site audit costs, measured in one run:
#   - the standard crawl of a generated site of N pages (default 10000) served by nginx
#     on 127.0.0.1, with the pages' facts, link graph and sitemaps read and stored, and
#     the same crawl with them switched off, in interleaved rounds: CPU per page of
#     each, and their ratio from the medians;
#   - the address trap of 1,000,000 pages under the standard rules (facts on): the
#     peak memory per address seen.
# Needs nginx (nginx-light); it is needed neither to build nor to run the tests.
#
# Usage: bench/run_audit_bench.sh [BUILD_DIR] [PAGES] [ROUNDS] [TRAP_PAGES]
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
N=${2:-10000}
ROUNDS=${3:-5}
TRAP=${4:-1000000}

# shellcheck source=bench/nginx.sh
source "$SOURCE_DIR/bench/nginx.sh"

cmake --build "$BUILD_DIR" --target quorin_standardbench quorin_crawlbench >/dev/null
BENCH=$BUILD_DIR/bench/quorin_standardbench

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
PORT=$(free_port)
SITE=$WORK/site
"$BENCH" generate "$SITE" "$N" "127.0.0.1:$PORT" >/dev/null
# The site is served over http: its absolute links say so.
find "$SITE" -name '*.html' -exec sed -i "s#https://127.0.0.1:$PORT#http://127.0.0.1:$PORT#g" {} +
start_nginx "$SITE" "$PORT"
ROOT="http://127.0.0.1:$PORT/"

"$BENCH" crawl "$ROOT" "127.0.0.1:$PORT" "$WORK/db-warm" - "$WORK/warm.txt" 8 >/dev/null
on=()
off=()
for round in $(seq "$ROUNDS"); do
    a=$("$BENCH" crawl "$ROOT" "127.0.0.1:$PORT" "$WORK/db-on" - "$WORK/on.txt" 8)
    b=$("$BENCH" crawl "$ROOT" "127.0.0.1:$PORT" "$WORK/db-off" - "$WORK/off.txt" 8 nofacts)
    echo "round $round $a"
    echo "round $round $b"
    on+=("$(sed -E 's/.*cpu_us_per_page=([0-9.]+).*/\1/' <<<"$a")")
    off+=("$(sed -E 's/.*cpu_us_per_page=([0-9.]+).*/\1/' <<<"$b")")
done
cmp -s "$WORK/on.txt" "$WORK/off.txt" || echo "the pages stored differ with facts on and off"
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mon=$(median "${on[@]}")
moff=$(median "${off[@]}")
awk -v a="$mon" -v b="$moff" 'BEGIN { printf "facts: median cpu_us_per_page on=%.1f off=%.1f ratio=%.3f\n", a, b, a / b }'
stop_nginx

"$BUILD_DIR/bench/quorin_crawlbench" trap "$WORK/trap" "$TRAP" standard
echo "done (load average $(cut -d' ' -f1-3 /proc/loadavg))"
