#!/usr/bin/env bash
# GET /api/status under wrk (2 threads, 50 connections) against the program's HTTP server,
# in packaged mode and in development mode (request log on), and against nginx
# (worker_processes auto) serving a file with the same bytes, alternating, in one run.
# Prints requests per second and p99 latency of each and the ratio program / nginx.
#
#   bench/http_status_vs_nginx.sh [build dir]
#
# Without a build dir it builds the benchmark server (bench preset) first. Installs wrk and nginx-light
# when missing (scripts/packages-bench.txt). DURATION (default 10s) and ROUNDS (default
# 3) change the length of the run. Other heavy work on the machine skews the figures.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
duration="${DURATION:-10s}"
rounds="${ROUNDS:-3}"
"$root/scripts/install-deps" packages-build.txt packages-bench.txt
if [[ $# -ge 1 ]]; then
  build="$1"
else
  build="$root/build/bench"
  (cd "$root" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target kestrova_http_bench_server >/dev/null)
fi
server_bin="$build/bench/kestrova_http_bench_server"
[[ -x "$server_bin" ]] || { echo "no $server_bin" >&2; exit 1; }

work="$(mktemp -d)"
chmod 755 "$work"
server_pid=""
dev_pid=""
nginx_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n "$dev_pid" ]] && kill "$dev_pid" 2>/dev/null || true
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

"$server_bin" >"$work/server.port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/server.port" ]] && break; sleep 0.05; done
server_port="$(head -1 "$work/server.port")"
server_url="http://127.0.0.1:$server_port/api/status"
"$server_bin" --development >"$work/dev.port" &
dev_pid=$!
for _ in $(seq 100); do [[ -s "$work/dev.port" ]] && break; sleep 0.05; done
dev_url="http://127.0.0.1:$(head -1 "$work/dev.port")/api/status"

# nginx serves the exact bytes of the program's answer, as a static file.
mkdir -p "$work/www/api" "$work/temp"
curl -sf "$server_url" >"$work/www/api/status"
chmod -R a+rX "$work/www"
nginx_port="$(free_port)"
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  keepalive_requests 1000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location = /api/status { default_type application/json; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' 2>"$work/nginx-start.log" &
nginx_pid=$!
nginx_url="http://127.0.0.1:$nginx_port/api/status"
for _ in $(seq 100); do curl -sf "$nginx_url" >/dev/null 2>&1 && break; sleep 0.05; done
cmp -s <(curl -sf "$server_url") <(curl -sf "$nginx_url") || { echo "bodies differ" >&2; exit 1; }
cmp -s <(curl -sf "$dev_url") <(curl -sf "$nginx_url") || { echo "bodies differ" >&2; exit 1; }

# Prints "<requests per second> <p99 in ms>".
measure() {
  local out rps p99 value unit
  out="$(wrk -t2 -c50 -d"$duration" --latency "$1")"
  rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
  read -r value unit < <(awk '$1 == "99%" {v = $2; sub(/[a-z]+$/, "", v); u = $2; sub(/^[0-9.]+/, "", u); print v, u}' <<<"$out")
  case "$unit" in
    us) p99="$(awk -v v="$value" 'BEGIN {printf "%.3f", v / 1000}')" ;;
    ms) p99="$value" ;;
    s) p99="$(awk -v v="$value" 'BEGIN {printf "%.3f", v * 1000}')" ;;
    *) p99="?" ;;
  esac
  echo "$rps $p99"
}

echo "wrk -t2 -c50 -d$duration --latency, $rounds alternating rounds, $(nproc) cores"
wrk -t2 -c50 -d2s "$server_url" >/dev/null
wrk -t2 -c50 -d2s "$dev_url" >/dev/null
wrk -t2 -c50 -d2s "$nginx_url" >/dev/null
printf '%-6s %12s %8s %12s %8s %12s %8s %7s %7s\n' round packaged_rps p99_ms development_rps p99_ms nginx_rps p99_ms ratio dev_ratio
ratios=() dev_ratios=() ours_all=() dev_all=() nginx_all=() ours_p99_all=() dev_p99_all=() nginx_p99_all=()
for round in $(seq "$rounds"); do
  read -r ours_rps ours_p99 < <(measure "$server_url")
  read -r dev_rps dev_p99 < <(measure "$dev_url")
  read -r nginx_rps nginx_p99 < <(measure "$nginx_url")
  ratio="$(awk -v a="$ours_rps" -v b="$nginx_rps" 'BEGIN {printf "%.2f", a / b}')"
  dev_ratio="$(awk -v a="$dev_rps" -v b="$nginx_rps" 'BEGIN {printf "%.2f", a / b}')"
  ratios+=("$ratio") dev_ratios+=("$dev_ratio")
  ours_all+=("$ours_rps") dev_all+=("$dev_rps") nginx_all+=("$nginx_rps")
  ours_p99_all+=("$ours_p99") dev_p99_all+=("$dev_p99") nginx_p99_all+=("$nginx_p99")
  printf '%-6s %12s %8s %12s %8s %12s %8s %7s %7s\n' "$round" "$ours_rps" "$ours_p99" "$dev_rps" "$dev_p99" "$nginx_rps" "$nginx_p99" "$ratio" "$dev_ratio"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
nginx_rps="$(median "${nginx_all[@]}")"
nginx_p99="$(median "${nginx_p99_all[@]}")"
# Rows for bench/run's table (see bench/result_line.h): throughput and p99 per mode.
report() {
  local mode="$1" rps="$2" ratio="$3" p99="$4"
  printf 'RESULT|HTTP GET /api/status req/s, %s mode, wrk 2 threads 50 connections|%.0f|nginx %.0f|%s|>= 0.9|%s\n' \
    "$mode" "$rps" "$nginx_rps" "$ratio" "$(awk -v r="$ratio" 'BEGIN {print (r >= 0.9) ? "PASS" : "FAIL"}')"
  printf 'RESULT|HTTP GET /api/status p99 latency, %s mode|%s ms|nginx %s ms|-|<= 2 ms|%s\n' \
    "$mode" "$p99" "$nginx_p99" "$(awk -v p="$p99" 'BEGIN {print (p != "?" && p <= 2) ? "PASS" : "FAIL"}')"
}
printf 'median ratio packaged %s, development %s\n' "$(median "${ratios[@]}")" "$(median "${dev_ratios[@]}")"
report packaged "$(median "${ours_all[@]}")" "$(median "${ratios[@]}")" "$(median "${ours_p99_all[@]}")"
report development "$(median "${dev_all[@]}")" "$(median "${dev_ratios[@]}")" "$(median "${dev_p99_all[@]}")"
