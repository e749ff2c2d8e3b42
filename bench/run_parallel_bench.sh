#!/usr/bin/env bash
# The crawl over a slow network, side by side in one run: a generated site of N pages
# (default 2000) served by nginx on 127.0.0.1, every answer held back by D ms (default
# "20 50 0": 0 is plain loopback), crawled under the standard rules with 1, 4 and 8
# requests at once, by `wget -r --spider` and by `linkchecker` (its default 10
# threads). Each line gives the wall time, the site's pages per second (the HTML pages
# the program stores, divided by each tool's time) and the requests the server saw.
#
# linkchecker by default waits 0.1 to 0.6 s between two requests to one host, whatever
# its threads. It is run twice: as it comes, stopped after LINKCHECKER_SECONDS (default
# 120; its requests in that time are reported), and with the wait lifted the way it
# offers (the server sends a "LinkChecker" header, maxrequestspersecond=1000), run to
# the end.
# Needs nginx (nginx-light) with Debian's echo module (libnginx-mod-http-echo), wget
# and linkchecker; none is needed to build or to run the tests.
#
# Usage: bench/run_parallel_bench.sh [BUILD_DIR] [PAGES] [DELAYS]
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
N=${2:-2000}
DELAYS=${3:-20 50 0}
LINKCHECKER_SECONDS=${LINKCHECKER_SECONDS:-120}
ECHO_MODULE=/usr/lib/nginx/modules/ngx_http_echo_module.so

for tool in wget linkchecker; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -f "$ECHO_MODULE" ] || { echo "nginx's echo module is missing (libnginx-mod-http-echo)" >&2; exit 1; }

cmake --build "$BUILD_DIR" --target quorin_standardbench >/dev/null
BENCH=$BUILD_DIR/bench/quorin_standardbench

source "$SOURCE_DIR/bench/nginx.sh"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# One copy of the site per delay: its absolute links name its own port.
declare -A PORT
SERVERS=
for delay in $DELAYS; do
    port=$(free_port)
    PORT[$delay]=$port
    site=$WORK/site-$delay
    "$BENCH" generate "$site" "$N" "127.0.0.1:$port"
    find "$site" -name '*.html' -exec sed -i "s#https://127.0.0.1:$port#http://127.0.0.1:$port#g" {} +
    seconds=$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')
    if [ "$delay" = 0 ]; then
        SERVERS+="
    server {
        listen 127.0.0.1:$port;
        root $site;
        index index.html;
        access_log $WORK/access-$delay.log;
        location = /moved.html { return 301 /s1/p1.html; }
    }"
    else
        # echo_sleep holds the answer back without holding the worker.
        SERVERS+="
    server {
        listen 127.0.0.1:$port;
        root $site;
        access_log $WORK/access-$delay.log;
        location / { echo_sleep $seconds; echo_exec @file; }
        location @file { try_files \$uri \$uri/index.html =404; }
        location = /moved.html { echo_sleep $seconds; echo_exec @moved; }
        location @moved { return 301 /s1/p1.html; }
    }"
    fi
done
sync

mkdir -p "$WORK/nginx-tmp"
cat >"$WORK/nginx.conf" <<EOF
load_module $ECHO_MODULE;
worker_processes 1;
daemon on;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 512; }
http {
    client_body_temp_path $WORK/nginx-tmp/body;
    proxy_temp_path $WORK/nginx-tmp/proxy;
    fastcgi_temp_path $WORK/nginx-tmp/fastcgi;
    uwsgi_temp_path $WORK/nginx-tmp/uwsgi;
    scgi_temp_path $WORK/nginx-tmp/scgi;
    types { text/html html; application/pdf pdf; }
    default_type application/octet-stream;
    charset utf-8;
    keepalive_requests 10000000;
    keepalive_timeout 600s;
    open_file_cache max=256 inactive=20s;
    # Lifts linkchecker's own wait between requests to the host.
    add_header LinkChecker unthrottled always;
    $SERVERS
}
EOF
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf"
for _ in $(seq 50); do [ -s "$WORK/nginx.pid" ] && break; sleep 0.1; done
NGINX_PID=$(cat "$WORK/nginx.pid")
for delay in $DELAYS; do
    for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:${PORT[$delay]}/" && break; sleep 0.1; done
done

requests() { [ -f "$WORK/access-$1.log" ] && wc -l < "$WORK/access-$1.log" || echo 0; }
now() { date +%s.%N; }

row() { # delay tool seconds pages requests
    awk -v d="$1" -v t="$2" -v s="$3" -v p="$4" -v r="$5" \
        'BEGIN { printf "| %s ms | %s | %.2f | %.1f | %d |\n", d, t, s, p / s, r }'
}

echo
echo "| delay | crawler | wall s | pages/s | requests |"
echo "|---|---|---|---|---|"
for delay in $DELAYS; do
    root="http://127.0.0.1:${PORT[$delay]}/"
    # An unreported first crawl warms the files.
    "$BENCH" crawl "$root" "127.0.0.1:${PORT[$delay]}" "$WORK/db-warm" - "$WORK/warm.txt" 8 >/dev/null
    pages=
    declare -A WALL=()
    for connections in 1 4 8; do
        before=$(requests "$delay")
        line=$("$BENCH" crawl "$root" "127.0.0.1:${PORT[$delay]}" "$WORK/db-$delay-$connections" - \
            "$WORK/pages-$delay-$connections.txt" "$connections")
        after=$(requests "$delay")
        wall=$(sed -n 's/.*wall_s=\([0-9.]*\).*/\1/p' <<<"$line")
        got=$(sed -n 's/.* pages=\([0-9]*\).*/\1/p' <<<"$line")
        [ -n "$pages" ] || pages=$got
        if [ "$got" != "$pages" ] || ! cmp -s "$WORK/pages-$delay-1.txt" "$WORK/pages-$delay-$connections.txt"; then
            echo "pages differ with $connections connections ($got against $pages)" >&2
            exit 1
        fi
        WALL[$connections]=$wall
        row "$delay" "Quorin WEB, $connections connection(s)" "$wall" "$pages" $((after - before))
    done

    before=$(requests "$delay")
    start=$(now)
    (cd "$WORK" && wget -r -l inf --spider -nd -nv -o "$WORK/wget-$delay.log" "$root" || true)
    wall=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    after=$(requests "$delay")
    row "$delay" "wget -r --spider" "$wall" "$pages" $((after - before))

    # Addresses of other hosts and mail addresses are only read, never checked, so that
    # nothing leaves 127.0.0.1.
    linkchecker_run() { # config
        HOME=$WORK linkchecker -f "$1" --no-status --no-warnings -o none --ignore-url '^mailto:' \
            --ignore-url '^https?://(?!127\.0\.0\.1)' "$root" >/dev/null 2>&1 || true
    }
    printf '[checking]\nmaxrequestspersecond=1000\n' > "$WORK/linkchecker-fast"
    before=$(requests "$delay")
    start=$(now)
    linkchecker_run "$WORK/linkchecker-fast"
    wall=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    after=$(requests "$delay")
    row "$delay" "linkchecker (10 threads, its wait lifted)" "$wall" "$pages" $((after - before))

    if [ "$LINKCHECKER_SECONDS" != 0 ]; then
        printf '[checking]\nmaxrunseconds=%s\n' "$LINKCHECKER_SECONDS" > "$WORK/linkchecker-default"
        before=$(requests "$delay")
        start=$(now)
        linkchecker_run "$WORK/linkchecker-default"
        wall=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
        after=$(requests "$delay")
        awk -v d="$delay" -v s="$wall" -v r=$((after - before)) -v p="$pages" 'BEGIN {
            printf "| %s ms | linkchecker (10 threads, as it comes) | stopped at %.0f | %.1f requests/s | %d (of the site'"'"'s %d pages) |\n", d, s, r / s, r, p }'
    fi

    awk -v d="$delay" -v one="${WALL[1]}" -v four="${WALL[4]}" -v eight="${WALL[8]}" \
        'BEGIN { printf "| %s ms | speed-up against 1 connection | 4: %.2f× | 8: %.2f× | |\n", d, one / four, one / eight }'
done
echo
echo "done (load average $(cut -d' ' -f1-3 /proc/loadavg))"
