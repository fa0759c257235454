#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Taruvo needs.
# Idempotent: packages already present are not fetched again, and apt's index is
# refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libasio-dev libhttp-parser-dev libfmt-dev
  libsqlite3-dev libsqlitecpp-dev sqlite3 nlohmann-json3-dev
  libre2-dev libzip-dev libpugixml-dev libxlsxwriter-dev
  libsodium-dev libutf8proc-dev zlib1g-dev libcli11-dev
  libpq-dev  # the PostgreSQL engine's client library (libpq's C API)
  postgresql  # the tests start a private cluster of their own; no service is used
  libgtest-dev libcpp-httplib-dev curl
  python3 python3-openpyxl  # an independent XLSX reader for the unit tests
  python3-docx  # an independent DOCX writer for the unit tests
  chromium  # the browser of the browser tests (never downloaded by npm)
  dpkg-dev systemd  # make deb (dpkg-shlibdeps) and its test (systemd-analyze verify)
)
# Node.js and npm build the web assets (web/build.mjs). A Node that is already
# there (for example from NodeSource, whose package includes npm and refuses
# Debian's npm) is used as it is.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs)
fi
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi
if [ "${1:-}" = "--bench" ]; then
  packages+=(libbenchmark-dev wrk bc python3 nginx)
fi
# clang 19: older clang cannot compile libstdc++ 12's std::expected.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
