#!/usr/bin/env bash
# The page analysis benchmark: for each site size, generates a site, serves it with
# nginx on 127.0.0.1, and measures in the same run
#   - the crawl through the collector itself (real database in a temporary folder),
#   - the bare loop: every page fetched once with the same HTTP client, nothing else,
#   - wget --spider -r on the same site (when wget is installed);
# then ExtractLinks on big pages.
#
# Usage: bench/run_crawl_bench.sh [BUILD_DIR] [SIZE ...]
#   BUILD_DIR defaults to ./build; sizes default to 1000 10000 50000.
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
shift || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1000 10000 50000)

cmake --build "$BUILD_DIR" --target quorin_crawlbench >/dev/null
BENCH=$BUILD_DIR/bench/quorin_crawlbench

# shellcheck source=bench/nginx.sh
source "$SOURCE_DIR/bench/nginx.sh"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for n in "${SIZES[@]}"; do
    site=$WORK/site-$n
    "$BENCH" generate "$site" "$n"
    # The new files go to disk now rather than during the measurements.
    sync
    port=$(free_port)
    start_nginx "$site" "$port"
    root="http://127.0.0.1:$port/"

    # One unreported pass, so that every measured run finds the server and the files
    # equally warm.
    "$BENCH" bare "$root" "$site/urls.txt" >/dev/null
    "$BENCH" crawl "$root" "127.0.0.1:$port" "$WORK/db-$n"
    "$BENCH" bare "$root" "$site/urls.txt"

    # The same crawl through the command-line program, as a user runs it.
    CLI=$BUILD_DIR/cli/quorin-web-cli
    if [ -x "$CLI" ] && [ -x /usr/bin/time ]; then
        cli_db=$WORK/cli-$n.web
        HOME=$WORK XDG_CONFIG_HOME=$WORK/config "$CLI" --quiet --database "$cli_db" add-site "$root" >/dev/null
        HOME=$WORK XDG_CONFIG_HOME=$WORK/config /usr/bin/time -f "%e %U %S %M" -o "$WORK/cli-time" \
            "$CLI" --quiet --database "$cli_db" --set "yandexHost=127.0.0.1:$port" crawl "$root" >/dev/null
        pages=$(HOME=$WORK XDG_CONFIG_HOME=$WORK/config "$CLI" --database "$cli_db" show pages "$root" | wc -l)
        read -r wall user sys rss_kb < <(tail -n 1 "$WORK/cli-time")
        awk -v n="$pages" -v t="$wall" -v u="$user" -v sy="$sys" -v rss="$rss_kb" 'BEGIN {
            printf "cli: pages=%d wall_s=%.3f pages_per_s=%.0f cpu_us_per_page=%.1f peak_rss_mb=%.1f\n",
            n, t, n / t, (u + sy) * 1e6 / n, rss / 1024 }'
    fi

    if command -v wget >/dev/null; then
        log=$WORK/wget-$n.log
        start=$(date +%s.%N)
        /usr/bin/time -f "%e %M" -o "$WORK/wget-time" \
            wget --spider -r -l inf -nd -nv -o "$log" "$root" || true
        end=$(date +%s.%N)
        # -nv logs one "URL:" line per fetched page and an "ERROR" line per failure.
        ok=$(grep -c ' URL:' "$log" || true)
        requests=$((ok + $(grep -c 'ERROR' "$log" || true)))
        # The last line holds "%e %M" (a failed page makes wget's status non-zero,
        # which time reports on a line before it).
        read -r _ wget_rss_kb < <(tail -n 1 "$WORK/wget-time") || wget_rss_kb=0
        awk -v n="$requests" -v ok="$ok" -v s="$start" -v e="$end" -v rss="$wget_rss_kb" 'BEGIN {
            t = e - s; printf "wget: requests=%d ok=%d wall_s=%.3f pages_per_s=%.0f peak_rss_mb=%.1f\n",
            n, ok, t, ok / t, rss / 1024 }'
    fi
    stop_nginx
    echo "size $n done (load average $(cut -d' ' -f1-3 /proc/loadavg))"
done

"$BENCH" extract
