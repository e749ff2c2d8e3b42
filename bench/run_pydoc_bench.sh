#!/usr/bin/env bash
# The crawl of a real documentation site: the Python documentation as Debian's
# python3-doc installs it (/usr/share/doc/python3/html), served by nginx on 127.0.0.1.
# In one run: the crawl through the collector itself, then the bare loop over the same
# request list (every address the crawl asked for, failures included, fetched once with
# the same HTTP client and nothing else), and their ratio.
#
# Needs nginx and python3-doc (Debian: apt-get install nginx-light python3-doc); they
# are for this benchmark only.
#
# Usage: bench/run_pydoc_bench.sh [BUILD_DIR] [DOC_DIR]
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
DOC_DIR=$(readlink -f "${2:-/usr/share/doc/python3/html}")
[ -f "$DOC_DIR/index.html" ] || { echo "no documentation in $DOC_DIR (apt-get install python3-doc)" >&2; exit 1; }
cmake --build "$BUILD_DIR" --target quorin_crawlbench >/dev/null
BENCH=$BUILD_DIR/bench/quorin_crawlbench

# shellcheck source=bench/nginx.sh
source "$SOURCE_DIR/bench/nginx.sh"
PORT=$(free_port)
start_nginx "$DOC_DIR" "$PORT"

ROOT=http://127.0.0.1:$PORT/
${CRAWL_WRAPPER:-} "$BENCH" crawl "$ROOT" "127.0.0.1:$PORT" "$WORK/db" "$WORK/urls.txt" | tee "$WORK/crawl.txt"
"$BENCH" bare "$ROOT" "$WORK/urls.txt" | tee "$WORK/bare.txt"
python3 - "$WORK/crawl.txt" "$WORK/bare.txt" <<'PY'
import re, sys
def figures(path):
    text = open(path).read()
    wall = float(re.search(r"wall_s=([0-9.]+)", text).group(1))
    count = int(re.search(r"pages=([0-9]+)", text).group(1))
    cpu = float(re.search(r"cpu_us_per_page=([0-9.]+)", text).group(1)) * count / 1e6
    return wall, cpu
crawl, crawl_cpu = figures(sys.argv[1])
bare, bare_cpu = figures(sys.argv[2])
# The wall clock is the figure that counts; the CPU time of the two moves less with
# the load of a shared machine.
print("pydoc: crawl_wall_s=%.2f bare_wall_s=%.2f crawl_over_bare=%.2f crawl_cpu_s=%.2f bare_cpu_s=%.2f "
      "cpu_crawl_over_bare=%.2f" % (crawl, bare, crawl / bare, crawl_cpu, bare_cpu, crawl_cpu / bare_cpu))
PY
