#!/usr/bin/env bash
# A crawl into a PostgreSQL server on the same machine against the same crawl into a
# working file, in one run: the generated site of N pages (default 10000) served by
# nginx on 127.0.0.1, crawled by quorin-web-cli under the standard link rules with 8
# connections, the audit's facts read, three times each way. The server is a cluster
# of the run's own (initdb in the run's folder, default settings, a Unix socket only).
# Needs nginx (nginx-light) and the postgresql package.
#
# Usage: bench/run_server_bench.sh [BUILD_DIR] [PAGES] [RUNS]
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
N=${2:-10000}
RUNS=${3:-3}
PG_BIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
[ -x "$PG_BIN/initdb" ] || { echo "the PostgreSQL server is not installed (postgresql)" >&2; exit 1; }

# shellcheck source=bench/nginx.sh
source "$SOURCE_DIR/bench/nginx.sh"
cmake --build "$BUILD_DIR" --target quorin_standardbench quorin-web-cli >/dev/null
BENCH=$BUILD_DIR/bench/quorin_standardbench
CLI=$BUILD_DIR/cli/quorin-web-cli

as_server_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$WORK"
    as_server_user=(runuser -u postgres --)
fi
"${as_server_user[@]}" "$PG_BIN/initdb" -D "$WORK/pg" -A trust -U quorin -E UTF8 --locale=C.UTF-8 >/dev/null
"${as_server_user[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg" -w -s -l "$WORK/pg.log" -o "-k $WORK -c listen_addresses=" start
stop_server() { "${as_server_user[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg" -m fast -s stop || true; }
trap 'stop_server; cleanup' EXIT

PORT=$(free_port)
SITE=$WORK/site
"$BENCH" generate "$SITE" "$N" "127.0.0.1:$PORT" >/dev/null
find "$SITE" -name '*.html' -exec sed -i "s#https://127.0.0.1:$PORT#http://127.0.0.1:$PORT#g" {} +
start_nginx "$SITE" "$PORT"
ROOT="http://127.0.0.1:$PORT/"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $N pages, 8 connections, facts read"
export HOME=$WORK/home
mkdir -p "$HOME"
settings=(--set linkRules=standard --set connections=8 --set robots=0)

# Seconds of one crawl into $1 (a file or a URI), the Site added first.
crawl_into() {
    local db=$1
    "$CLI" --quiet --database "$db" add-site "$ROOT" >/dev/null 2>&1 || true
    local start end
    start=$(date +%s.%N)
    "$CLI" --quiet --database "$db" "${settings[@]}" crawl "$ROOT" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

file_times=()
server_times=()
for run in $(seq 1 "$RUNS"); do
    file_times+=("$(crawl_into "$WORK/run$run.web")")
    "${as_server_user[@]}" "$PG_BIN/createdb" -h "$WORK" -U quorin "run$run"
    server_times+=("$(crawl_into "postgresql://quorin@/run$run?host=$WORK")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

fm=$(median "${file_times[@]}")
sm=$(median "${server_times[@]}")
printf 'file:   %s s (runs: %s)\n' "$fm" "${file_times[*]}"
printf 'server: %s s (runs: %s)\n' "$sm" "${server_times[*]}"
printf 'server / file: %.2f\n' "$(echo "$sm / $fm" | bc -l)"
