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
#        BEFORE_BENCH=/tmp/old/quorin_standardbench bench/run_audit_bench.sh ...
#                                   and an older build's crawl in the same rounds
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
BEFORE=${BEFORE_BENCH:-}
on=()
off=()
before_on=()
before_off=()
cpu_of() { sed -E 's/.*cpu_us_per_page=([0-9.]+).*/\1/' <<<"$1"; }
for round in $(seq "$ROUNDS"); do
    a=$("$BENCH" crawl "$ROOT" "127.0.0.1:$PORT" "$WORK/db-on" - "$WORK/on.txt" 8)
    b=$("$BENCH" crawl "$ROOT" "127.0.0.1:$PORT" "$WORK/db-off" - "$WORK/off.txt" 8 nofacts)
    echo "round $round $a"
    echo "round $round $b"
    on+=("$(cpu_of "$a")")
    off+=("$(cpu_of "$b")")
    if [ -n "$BEFORE" ]; then
        a=$("$BEFORE" crawl "$ROOT" "127.0.0.1:$PORT" "$WORK/db-before-on" - "$WORK/before-on.txt" 8)
        b=$("$BEFORE" crawl "$ROOT" "127.0.0.1:$PORT" "$WORK/db-before-off" - "$WORK/before-off.txt" 8 nofacts)
        echo "round $round before $a"
        echo "round $round before $b"
        before_on+=("$(cpu_of "$a")")
        before_off+=("$(cpu_of "$b")")
    fi
done
cmp -s "$WORK/on.txt" "$WORK/off.txt" || echo "the pages stored differ with facts on and off"
[ -z "$BEFORE" ] || cmp -s "$WORK/on.txt" "$WORK/before-on.txt" || echo "the pages stored differ from the older build's"
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v w="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%s: median cpu_us_per_page on=%.1f off=%.1f ratio=%.3f\n", w, a, b, a / b }'; }
ratio facts "$(median "${on[@]}")" "$(median "${off[@]}")"
[ -z "$BEFORE" ] || ratio "facts, older build" "$(median "${before_on[@]}")" "$(median "${before_off[@]}")"
stop_nginx

"$BUILD_DIR/bench/quorin_crawlbench" trap "$WORK/trap" "$TRAP" standard
echo "done (load average $(cut -d' ' -f1-3 /proc/loadavg))"
