#!/usr/bin/env bash
# Stop latency of the command-line program: a crawl whose second page goes to a server
# that takes the request and never answers; Ctrl-C (SIGINT) is sent once that request
# is under way, and the time from the signal to the closing message is printed.
#
# Usage: bench/run_stop_bench.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-$SOURCE_DIR/build}
ROUNDS=${2:-5}
cmake --build "$BUILD_DIR" --target quorin-web-cli >/dev/null
CLI=$(find "$BUILD_DIR" -name quorin-web-cli -type f -perm -u+x | head -1)

python3 - "$CLI" "$ROUNDS" <<'PY'
import os, signal, socket, subprocess, sys, tempfile, threading, time

cli, rounds = sys.argv[1], int(sys.argv[2])

# The site: "/" links to "/silent.html", which is read and never answered.
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
port = listener.getsockname()[1]
asked = threading.Event()
held = []

def serve():
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        held.append(conn)
        threading.Thread(target=answer, args=(conn,), daemon=True).start()

def answer(conn):
    data = b""
    while True:
        try:
            chunk = conn.recv(4096)
        except OSError:
            return
        if not chunk:
            return
        data += chunk
        while b"\r\n\r\n" in data:
            head, data = data.split(b"\r\n\r\n", 1)
            target = head.split(b" ")[1]
            if target.startswith(b"/silent"):
                asked.set()
                return  # keeps the connection open and says nothing
            body = b'<a href="silent.html">s</a>' if target == b"/" else b"none"
            status = b"200 OK" if target == b"/" else b"404 Not Found"
            conn.sendall(b"HTTP/1.1 " + status + b"\r\nContent-Type: text/html\r\nContent-Length: "
                         + str(len(body)).encode() + b"\r\n\r\n" + body)

threading.Thread(target=serve, daemon=True).start()
site = "http://127.0.0.1:%d/" % port
figures = []
with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share")
    db = home + "/work.web"
    subprocess.run([cli, "--database", db, "add-site", site], env=env, check=True)
    for _ in range(rounds):
        asked.clear()
        p = subprocess.Popen([cli, "--database", db, "--quiet", "--set", "yandexHost=127.0.0.1:%d" % port,
                              "--set", "httpTimeout=600", "crawl", site], env=env, stdout=subprocess.PIPE)
        if not asked.wait(30):
            p.kill()
            sys.exit("the crawl never asked for the silent page")
        time.sleep(0.2)
        start = time.monotonic()
        p.send_signal(signal.SIGINT)
        line = p.stdout.readline()
        figures.append((time.monotonic() - start) * 1000)
        p.wait()
        print("stop: ms_to_closing_message=%.1f exit=%d message=%s" % (figures[-1], p.returncode,
              line.decode().strip()))
print("stop: rounds=%d best_ms=%.1f worst_ms=%.1f" % (len(figures), min(figures), max(figures)))
PY
