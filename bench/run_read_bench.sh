#!/usr/bin/env bash
# The crawl under the standard rules against the fastest crawlers, side by side in one
# run, on four corpora served by nginx on 127.0.0.1 over http, with nginx's default of
# no charset in the answers: generated sites of 10,000 and 50,000 pages, the Apache
# manual (apache2-doc) and the Python documentation (python3-doc). Every crawl asks
# for 8 requests at once and reads the audit's facts. Each line gives the wall time,
# the site's pages per second (the HTML pages the crawl stores, divided by each
# tool's time), the CPU per page and the peak memory of:
#   - quorin, read on the fetching thread (threads=1) and on THREADS threads;
#   - the program as it was before (BEFORE_BENCH: a quorin_standardbench built from
#     an older tree), when given;
#   - wget2 (its spider, 8 threads);
#   - the `curl -Z` loop: every page the crawl stored, 8 transfers at once.
# Then the generated site of DELAY_PAGES pages with every answer held back by 20 and
# 50 ms (nginx's echo module): quorin against `curl -Z` with as many transfers at once.
# nginx runs on the machine's last two cores; CLIENT_CPUS (e.g. "0,1") pins the
# crawlers to those cores (taskset), to measure a smaller machine.
#
# Needs nginx (nginx-light) with Debian's echo module (libnginx-mod-http-echo),
# wget2, curl, apache2-doc and python3-doc; none is needed to build or to run the
# tests.
#
# Usage: THREADS=8 CLIENT_CPUS= BEFORE_BENCH= bench/run_read_bench.sh [BUILD_DIR] [DELAY_PAGES]
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
DELAY_PAGES=${2:-2000}
THREADS=${THREADS:-8}
CLIENT_CPUS=${CLIENT_CPUS:-}
BEFORE_BENCH=${BEFORE_BENCH:-}
CONNECTIONS=8
MANUAL=/usr/share/doc/apache2-doc/manual
PYDOC=$(readlink -f /usr/share/doc/python3/html || true)
ECHO_MODULE=/usr/lib/nginx/modules/ngx_http_echo_module.so

for tool in wget2 curl taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -f "$ECHO_MODULE" ] || { echo "nginx's echo module is missing (libnginx-mod-http-echo)" >&2; exit 1; }
[ -d "$MANUAL" ] || { echo "$MANUAL is missing (apt-get install apache2-doc)" >&2; exit 1; }
[ -f "$PYDOC/index.html" ] || { echo "no Python documentation (apt-get install python3-doc)" >&2; exit 1; }

# shellcheck source=bench/nginx.sh
source "$SOURCE_DIR/bench/nginx.sh"
cmake --build "$BUILD_DIR" --target quorin_standardbench >/dev/null
BENCH=$BUILD_DIR/bench/quorin_standardbench

CORES=$(nproc)
PIN=()
[ -n "$CLIENT_CPUS" ] && PIN=(taskset -c "$CLIENT_CPUS")
echo "machine: $CORES cores, crawlers on: ${CLIENT_CPUS:-any core}, threads=$THREADS," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A PORT ROOTDIR
for name in gen10k gen50k manual pydoc d20 d50; do PORT[$name]=$(free_port); done
generate() { # NAME PAGES
    local dir=$WORK/$1
    "$BENCH" generate "$dir" "$2" "127.0.0.1:${PORT[$1]}" >/dev/null
    find "$dir" -name '*.html' -exec sed -i "s#https://127.0.0.1:${PORT[$1]}#http://127.0.0.1:${PORT[$1]}#g" {} +
    ROOTDIR[$1]=$dir
}
generate gen10k 10000
generate gen50k 50000
generate d20 "$DELAY_PAGES"
generate d50 "$DELAY_PAGES"
ROOTDIR[manual]=$MANUAL
ROOTDIR[pydoc]=$PYDOC
sync

server() { # NAME [DELAY_S]
    local name=$1 delay=${2:-}
    if [ -z "$delay" ]; then
        printf '    server { listen 127.0.0.1:%s; root %s; index index.html; }\n' "${PORT[$name]}" "${ROOTDIR[$name]}"
    else
        printf '    server { listen 127.0.0.1:%s; root %s; location / { echo_sleep %s; echo_exec @file; }
        location @file { try_files $uri $uri/index.html =404; } }\n' "${PORT[$name]}" "${ROOTDIR[$name]}" "$delay"
    fi
}
mkdir -p "$WORK/nginx-tmp"
cat >"$WORK/nginx.conf" <<EOF
load_module $ECHO_MODULE;
worker_processes 2;
daemon on;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 512; }
http {
    access_log off;
    client_body_temp_path $WORK/nginx-tmp/body;
    proxy_temp_path $WORK/nginx-tmp/proxy;
    fastcgi_temp_path $WORK/nginx-tmp/fastcgi;
    uwsgi_temp_path $WORK/nginx-tmp/uwsgi;
    scgi_temp_path $WORK/nginx-tmp/scgi;
    types { text/html html; image/png png; image/gif gif; image/jpeg jpg; text/css css; application/pdf pdf; }
    default_type application/octet-stream;
    keepalive_requests 10000000;
    keepalive_timeout 600s;
    open_file_cache max=256 inactive=20s;
$(server gen10k; server gen50k; server manual; server pydoc; server d20 0.020; server d50 0.050)
}
EOF
taskset -c "$((CORES - 2)),$((CORES - 1))" "$NGINX" -p "$WORK" -c "$WORK/nginx.conf"
for _ in $(seq 50); do [ -s "$WORK/nginx.pid" ] && break; sleep 0.1; done
NGINX_PID=$(cat "$WORK/nginx.pid")
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:${PORT[gen10k]}/" && break; sleep 0.1; done

# Runs a command under /usr/bin/time: "wall_s cpu_s peak_kb" in $TIMED.
timed() {
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "${PIN[@]}" "$@" >"$WORK/out.txt" 2>&1 || true
    TIMED=$(tail -1 "$WORK/time.txt" | awk '{ printf "%.3f %.3f %d", $1, $2 + $3, $4 }')
}
# One line of the table: TOOL CORPUS PAGES, from $TIMED.
report() {
    awk -v t="$1" -v c="$2" -v n="$3" -v f="$TIMED" 'BEGIN { split(f, v, " ");
        printf "%-14s %-7s pages=%-6d wall_s=%7.3f pages_per_s=%6.0f cpu_us_per_page=%6.1f peak_mb=%6.1f\n",
               t, c, n, v[1], n / v[1], v[2] / n * 1e6, v[3] / 1024 }'
}
quorin() { # LABEL BINARY CORPUS THREADS
    local root="http://127.0.0.1:${PORT[$3]}/"
    timed "$2" crawl "$root" "127.0.0.1:${PORT[gen10k]}" "$WORK/db-$1" - "$WORK/pages-$1-$3.txt" "$CONNECTIONS" facts "$4"
    PAGES=$(grep -c . "$WORK/pages-$1-$3.txt" || true)
    report "$1" "$3" "$PAGES"
}
curl_loop() { # CORPUS PAGE_LIST
    sed 's/.*/url = "&"\noutput = "\/dev\/null"/' "$2" >"$WORK/curl.cfg"
    timed curl -Z --parallel-max "$CONNECTIONS" -s -K "$WORK/curl.cfg"
    report "curl -Z" "$1" "$(grep -c . "$2")"
}

for corpus in gen10k gen50k manual pydoc; do
    root="http://127.0.0.1:${PORT[$corpus]}/"
    # Every tool finds the files equally warm.
    "$BENCH" crawl "$root" "127.0.0.1:${PORT[gen10k]}" "$WORK/db-warm" - "$WORK/warm.txt" "$CONNECTIONS" >/dev/null
    [ -n "$BEFORE_BENCH" ] && quorin before "$BEFORE_BENCH" "$corpus" 1
    quorin threads=1 "$BENCH" "$corpus" 1
    quorin "threads=$THREADS" "$BENCH" "$corpus" "$THREADS"
    list=$WORK/pages-threads=$THREADS-$corpus.txt
    cmp -s "$WORK/pages-threads=1-$corpus.txt" "$list" || echo "$corpus: the pages stored differ with $THREADS threads"
    [ -n "$BEFORE_BENCH" ] && { cmp -s "$WORK/pages-before-$corpus.txt" "$list" || echo "$corpus: the pages stored differ from before"; }
    rm -rf "$WORK/wget2"
    timed wget2 --spider -r -l 0 --max-threads="$CONNECTIONS" -q -P "$WORK/wget2" "$root"
    report "wget2" "$corpus" "$(grep -c . "$list")"
    curl_loop "$corpus" "$list"
done

for corpus in d20 d50; do
    [ -n "$BEFORE_BENCH" ] && quorin before "$BEFORE_BENCH" "$corpus" 1
    quorin "threads=$THREADS" "$BENCH" "$corpus" "$THREADS"
    curl_loop "$corpus" "$WORK/pages-threads=$THREADS-$corpus.txt"
done
echo "done (load average $(cut -d' ' -f1-3 /proc/loadavg))"
