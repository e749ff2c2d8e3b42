#!/usr/bin/env bash
# The standard link rules, measured in one run:
#   - the HTML parser on a 1 MB page with 5,000 anchors (and gumbo, when built with it);
#   - a generated site of N pages (default 10000) served by nginx on 127.0.0.1 over
#     http and over https (a CA made for the run): the standard-mode crawl against the
#     bare loop (every stored page fetched once with the same client);
#   - the differential: the pages stored by the crawl against the HTML pages that
#     `wget --spider -r` (given the same CA) finds, for the generated site and for the
#     Apache manual of Debian's apache2-doc, both over https.
# Needs nginx (nginx-light), openssl, wget and apache2-doc; none is needed to build or
# to run the tests.
#
# Usage: bench/run_standard_bench.sh [BUILD_DIR] [PAGES]
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
N=${2:-10000}
MANUAL=/usr/share/doc/apache2-doc/manual

for tool in openssl wget; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
# shellcheck source=bench/nginx.sh
source "$SOURCE_DIR/bench/nginx.sh"

cmake --build "$BUILD_DIR" --target quorin_standardbench >/dev/null
BENCH=$BUILD_DIR/bench/quorin_standardbench

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$BENCH" tokenize

make_test_ca
CA=$WORK/ca.pem

HTTP_PORT=$(free_port)
HTTPS_PORT=$(free_port)
MANUAL_PORT=$(free_port)
SITE=$WORK/site
"$BENCH" generate "$SITE" "$N" "127.0.0.1:$HTTPS_PORT"
# The http copy of the site links to itself over http.
HTTP_SITE=$WORK/site-http
cp -r "$SITE" "$HTTP_SITE"
find "$HTTP_SITE" -name '*.html' -exec sed -i "s#https://127.0.0.1:$HTTPS_PORT#http://127.0.0.1:$HTTP_PORT#g; s#//127.0.0.1:$HTTPS_PORT#//127.0.0.1:$HTTP_PORT#g" {} +
sync

mkdir -p "$WORK/nginx-tmp"
cat >"$WORK/nginx.conf" <<EOF
worker_processes 1;
daemon on;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $WORK/nginx-tmp/body;
    proxy_temp_path $WORK/nginx-tmp/proxy;
    fastcgi_temp_path $WORK/nginx-tmp/fastcgi;
    uwsgi_temp_path $WORK/nginx-tmp/uwsgi;
    scgi_temp_path $WORK/nginx-tmp/scgi;
    types { text/html html; image/png png; image/gif gif; image/jpeg jpg; text/css css; application/pdf pdf; }
    default_type application/octet-stream;
    charset utf-8;
    keepalive_requests 10000000;
    keepalive_timeout 600s;
    open_file_cache max=256 inactive=20s;
    ssl_certificate $WORK/server.pem;
    ssl_certificate_key $WORK/server.key;
    server {
        listen 127.0.0.1:$HTTP_PORT;
        root $HTTP_SITE;
        location = /moved.html { return 301 /s1/p1.html; }
    }
    server {
        listen 127.0.0.1:$HTTPS_PORT ssl;
        root $SITE;
        location = /moved.html { return 301 /s1/p1.html; }
    }
    server {
        listen 127.0.0.1:$MANUAL_PORT ssl;
        root $MANUAL;
    }
}
EOF
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf"
for _ in $(seq 50); do [ -s "$WORK/nginx.pid" ] && break; sleep 0.1; done
NGINX_PID=$(cat "$WORK/nginx.pid")
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$HTTP_PORT/" && break; sleep 0.1; done

# Crawl and bare loop, side by side, over both schemes. The first crawl of each runs
# once unreported so that every measured run finds the files equally warm.
for scheme in http https; do
    port=$HTTP_PORT
    [ "$scheme" = https ] && port=$HTTPS_PORT
    root="$scheme://127.0.0.1:$port/"
    "$BENCH" crawl "$root" "127.0.0.1:$HTTP_PORT" "$WORK/db-warm" "$CA" "$WORK/warm.txt" >/dev/null
    # One request at a time, as the bare loop asks, and the default four at once.
    one=$("$BENCH" crawl "$root" "127.0.0.1:$HTTP_PORT" "$WORK/db-$scheme" "$CA" "$WORK/pages-$scheme.txt" 1)
    four=$("$BENCH" crawl "$root" "127.0.0.1:$HTTP_PORT" "$WORK/db-$scheme-4" "$CA" "$WORK/pages-$scheme-4.txt" 4)
    bare=$("$BENCH" bare "$WORK/pages-$scheme.txt" "$CA")
    echo "$scheme $one"
    echo "$scheme $four"
    echo "$scheme $bare"
    cmp -s "$WORK/pages-$scheme.txt" "$WORK/pages-$scheme-4.txt" || echo "$scheme: the pages differ with 4 connections"
    awk -v c="$one" -v f="$four" -v b="$bare" -v s="$scheme" 'BEGIN {
        match(c, /pages_per_s=[0-9]+/); cr = substr(c, RSTART + 12, RLENGTH - 12);
        match(f, /pages_per_s=[0-9]+/); fr = substr(f, RSTART + 12, RLENGTH - 12);
        match(b, /pages_per_s=[0-9]+/); br = substr(b, RSTART + 12, RLENGTH - 12);
        printf "%s ratio: crawl/bare=%.2f (1 connection), %.2f (4 connections)\n", s, cr / br, fr / br }'
done

# The differential: pages stored against the HTML pages wget finds.
differential() {
    local name=$1 root=$2 ours=$3
    local log=$WORK/wget-$name.log
    wget --spider -r -l inf -nd -nv --ca-certificate="$CA" -o "$log" "$root" || true
    # --spider -nv: every file that wget read for links gives one
    # "URL:<address> [size/size] -> ..." line: the HTML pages, and style sheets, which
    # are left out.
    { grep -o 'URL:[^ ]* \[' "$log" || true; } | sed 's/^URL://; s/ \[$//' | { grep -v '\.css$' || true; } \
        | sort -u > "$WORK/wget-$name.txt"
    sort -u "$ours" > "$WORK/ours-$name.txt"
    local both only_ours only_wget
    both=$(comm -12 "$WORK/ours-$name.txt" "$WORK/wget-$name.txt" | wc -l)
    only_ours=$(comm -23 "$WORK/ours-$name.txt" "$WORK/wget-$name.txt" | wc -l)
    only_wget=$(comm -13 "$WORK/ours-$name.txt" "$WORK/wget-$name.txt" | wc -l)
    echo "differential $name: crawl=$(wc -l < "$WORK/ours-$name.txt") wget=$(wc -l < "$WORK/wget-$name.txt") both=$both only_crawl=$only_ours only_wget=$only_wget"
    comm -23 "$WORK/ours-$name.txt" "$WORK/wget-$name.txt" | sed -n 1,5p | sed 's/^/  only crawl: /'
    comm -13 "$WORK/ours-$name.txt" "$WORK/wget-$name.txt" | sed -n 1,5p | sed 's/^/  only wget: /'
}
differential generated "https://127.0.0.1:$HTTPS_PORT/" "$WORK/pages-https.txt"
if [ -d "$MANUAL" ]; then
    "$BENCH" crawl "https://127.0.0.1:$MANUAL_PORT/" "127.0.0.1:$HTTP_PORT" "$WORK/db-manual" "$CA" "$WORK/pages-manual.txt"
    differential apache-manual "https://127.0.0.1:$MANUAL_PORT/" "$WORK/pages-manual.txt"
else
    echo "differential apache-manual: skipped ($MANUAL missing; Debian: apt-get install apache2-doc)"
fi
echo "done (load average $(cut -d' ' -f1-3 /proc/loadavg))"
