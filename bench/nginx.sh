# nginx on 127.0.0.1 for the benchmark scripts, sourced by them: a working folder
# ($WORK, removed at exit), free_port, make_test_ca, and start_nginx SITE PORT (one
# worker, keep-alive without limit, no access log), stopped at exit.
NGINX=$(command -v nginx || true)
[ -n "$NGINX" ] || NGINX=/usr/sbin/nginx
if [ ! -x "$NGINX" ]; then
    echo "nginx is not installed (Debian: apt-get install nginx-light)" >&2
    exit 1
fi

WORK=$(mktemp -d /tmp/quorin-bench.XXXXXX)
# nginx workers run as an unprivileged user when started by root.
chmod 755 "$WORK"
NGINX_PID=
stop_nginx() {
    if [ -n "$NGINX_PID" ] && kill -0 "$NGINX_PID" 2>/dev/null; then
        kill -QUIT "$NGINX_PID"
        while kill -0 "$NGINX_PID" 2>/dev/null; do sleep 0.1; done
    fi
    NGINX_PID=
}
cleanup() {
    stop_nginx
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# A CA for this run ($WORK/ca.pem) and a certificate for 127.0.0.1 that it signs
# ($WORK/server.pem, $WORK/server.key).
make_test_ca() {
    (
        cd "$WORK"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem \
            -subj "/CN=bench CA" -days 2 -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
        openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
            -subj "/CN=127.0.0.1" 2>/dev/null
        printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
            -out server.pem 2>/dev/null
    )
}

# Starts nginx serving $1 on 127.0.0.1:$2 (one worker, keep-alive without limit,
# no access log) and waits until it answers.
start_nginx() {
    local site=$1 port=$2 conf=$WORK/nginx.conf
    mkdir -p "$WORK/nginx-tmp"
    cat >"$conf" <<EOF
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
    types { text/html html; }
    default_type text/html;
    charset utf-8;
    keepalive_requests 10000000;
    keepalive_timeout 600s;
    # A small cache of open files: a large one would run out of file descriptors.
    open_file_cache max=256 inactive=20s;
    server {
        listen 127.0.0.1:$port;
        root $site;
        index index.html;
    }
}
EOF
    "$NGINX" -p "$WORK" -c "$conf"
    for _ in $(seq 50); do
        [ -s "$WORK/nginx.pid" ] && break
        sleep 0.1
    done
    NGINX_PID=$(cat "$WORK/nginx.pid")
    for _ in $(seq 50); do
        curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null && return 0
        sleep 0.1
    done
}

