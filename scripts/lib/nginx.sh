# Serving a folder over HTTP on loopback with nginx, for the end-to-end tests and the demo.
# Source this file, then: start_nginx ROOT WORKDIR  -> sets NGINX_PORT and NGINX_PID; stop_nginx.
# NGINX_LIMIT_RATE (bytes per second) slows every answer down, to catch a session in the middle.

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_nginx() {
  local root="$1" work="$2"
  mkdir -p "$work/tmp"
  NGINX_PORT=$(free_port)
  cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  types { text/xml xml; text/html html; text/css css; image/png png; application/octet-stream upd tre; }
  default_type application/octet-stream;
  charset utf-8;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $root;
    location / { limit_rate ${NGINX_LIMIT_RATE:-0}; }
  }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" &
  NGINX_PID=$!
  local i
  for i in $(seq 1 100); do
    if curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/"; then return 0; fi
    sleep 0.05
  done
  echo "nginx did not start; see $work/error.log" >&2
  return 1
}

stop_nginx() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
}
