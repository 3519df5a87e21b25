#!/usr/bin/env bash
# kelvorn-web's memory and idle CPU (bench/web_server_figures.py); the page's
# latency in Chromium against wetty is bench/web_vs_wetty.sh.
#   bench/web_server_figures.sh [BUILD_DIR] [SESSIONS] [IDLE_SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
ulimit -n 4096 2>/dev/null || true
exec python3 "$here/web_server_figures.py" "$build/bin" "${2:-200}" "${3:-20}"
