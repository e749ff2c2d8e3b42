#!/usr/bin/env bash
# A server that ends its HTTP/2 connections with a GOAWAY after a few requests: nginx
# over https with `http2` and a small `keepalive_requests` serves the generated site of
# the standard-rules benchmark, and the standard-mode crawl runs with 1, 4 and 16
# connections. Prints, for each, the pages stored and the requests nginx logged by
# protocol (robots.txt's own protocol among them). The pages stored must be the same
# for every number of connections.
# Needs nginx (nginx-light) and openssl; neither is needed to build or to run the tests.
#
# Usage: bench/run_goaway_bench.sh [BUILD_DIR] [PAGES] [KEEPALIVE_REQUESTS]
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
N=${2:-2000}
KEEPALIVE=${3:-7}

command -v openssl >/dev/null || { echo "openssl is not installed" >&2; exit 1; }
# shellcheck source=bench/nginx.sh
source "$SOURCE_DIR/bench/nginx.sh"

cmake --build "$BUILD_DIR" --target quorin_standardbench >/dev/null
BENCH=$BUILD_DIR/bench/quorin_standardbench

make_test_ca

HTTPS_PORT=$(free_port)
ESTIMATE_PORT=$(free_port)
"$BENCH" generate "$WORK/site" "$N" "127.0.0.1:$HTTPS_PORT" >/dev/null
mkdir -p "$WORK/nginx-tmp"
cat >"$WORK/nginx.conf" <<CONF
worker_processes 1;
daemon on;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 256; }
http {
    log_format protocol '\$server_protocol \$request_uri \$status';
    access_log $WORK/access.log protocol;
    client_body_temp_path $WORK/nginx-tmp/body;
    proxy_temp_path $WORK/nginx-tmp/proxy;
    fastcgi_temp_path $WORK/nginx-tmp/fastcgi;
    uwsgi_temp_path $WORK/nginx-tmp/uwsgi;
    scgi_temp_path $WORK/nginx-tmp/scgi;
    types { text/html html; }
    default_type application/octet-stream;
    charset utf-8;
    keepalive_requests $KEEPALIVE;
    ssl_certificate $WORK/server.pem;
    ssl_certificate_key $WORK/server.key;
    server {
        listen 127.0.0.1:$HTTPS_PORT ssl http2;
        root $WORK/site;
        location = /moved.html { return 301 /s1/p1.html; }
    }
    server {
        listen 127.0.0.1:$ESTIMATE_PORT;
        access_log off;
        location / { return 404; }
    }
}
CONF
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf"
for _ in $(seq 50); do [ -s "$WORK/nginx.pid" ] && break; sleep 0.1; done
NGINX_PID=$(cat "$WORK/nginx.pid")
sleep 0.3

for connections in 1 4 16; do
    : >"$WORK/access.log"
    "$BENCH" crawl "https://127.0.0.1:$HTTPS_PORT/" "127.0.0.1:$ESTIMATE_PORT" "$WORK/db-$connections" "$WORK/ca.pem" \
        "$WORK/pages-$connections.txt" "$connections" >/dev/null
    echo "goaway: keepalive_requests=$KEEPALIVE connections=$connections stored=$(wc -l <"$WORK/pages-$connections.txt")" \
        "http2_requests=$(grep -c '^HTTP/2.0' "$WORK/access.log" || true)" \
        "http1_requests=$(grep -c '^HTTP/1.1' "$WORK/access.log" || true)" \
        "robots=$(grep ' /robots.txt ' "$WORK/access.log" | awk '{print $1}' | tr '\n' ' ')"
    if ! cmp -s "$WORK/pages-1.txt" "$WORK/pages-$connections.txt"; then
        echo "the pages stored with $connections connections differ from those of one" >&2
    fi
done
