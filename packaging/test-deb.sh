#!/usr/bin/env bash
# The package as an operator gets it (a ctest entry of make test):
#   test-deb.sh CMAKE BUILD_DIR PACKAGE_VERSION SHOWN_VERSION
# builds it with the deb target, unpacks it with dpkg -x into a temporary
# folder, runs the unpacked executable's --version, checks the package's
# fields and files, and has systemd-analyze verify the unit. Runs without a
# running systemd (containers): the unit is verified as a file, with its
# ExecStart pointed at the unpacked executable.
set -euo pipefail

cmake=$1 build=$2 version=$3 shown_version=$4
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "FAIL: systemd-analyze is missing; install the package systemd (scripts/install-deps.sh does)" >&2
    exit 1
fi

deb=$("$cmake" --build "$build" --target deb | grep '\.deb$' | tail -n 1)
[ -f "$deb" ] || { echo "FAIL: the deb target made no package ($deb)" >&2; exit 1; }
echo "package: $deb"

tmp=$(mktemp -d /tmp/taruvo-package-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
dpkg -x "$deb" "$tmp/root"
dpkg-deb -e "$deb" "$tmp/control"

# The executable answers.
shown=$("$tmp/root/usr/bin/taruvo" --version) || fail "taruvo --version exited $?"
[ "$shown" = "taruvo $shown_version" ] || fail "--version printed '$shown', expected 'taruvo $shown_version'"

# The package's fields and files.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libsqlite3-0' || fail "Depends lacks libsqlite3-0: $(dpkg-deb -f "$deb" Depends)"
for file in lib/systemd/system/taruvo.service etc/default/taruvo; do
    [ -f "$tmp/root/$file" ] || fail "/$file is missing"
done
grep -qx /etc/default/taruvo "$tmp/control/conffiles" || fail "/etc/default/taruvo is not a conffile"
for script in postinst prerm postrm; do
    [ -x "$tmp/control/$script" ] || fail "maintainer script $script is missing"
    sh -n "$tmp/control/$script" || fail "maintainer script $script does not parse"
done
# Every variable the server reads is offered in the settings file.
for variable in APP_PORT DB_PATH DB_BUSY_TIMEOUT DB_SYNC_ANSWERS APP_ENV APP_VERSION ADMIN_DEFAULT_PASSWORD \
                OFFICER_DEFAULT_PASSWORD STUDENT_DEFAULT_PASSWORD HTTP_MAX_CONNECTIONS HTTP_MAX_CONNECTIONS_PER_ADDRESS \
                HTTP_BODY_MEMORY_MB APP_PORT_FILE; do
    grep -q "^#$variable=" "$tmp/root/etc/default/taruvo" || fail "/etc/default/taruvo does not list $variable"
done

# systemd's own check of the unit, as shipped except for where the
# executable is.
unit=$tmp/root/lib/systemd/system/taruvo.service
mkdir -p "$tmp/verify"
sed "s|^ExecStart=/usr/bin/taruvo|ExecStart=$tmp/root/usr/bin/taruvo|" "$unit" > "$tmp/verify/taruvo.service"
grep -q "^ExecStart=$tmp/root/usr/bin/taruvo serve$" "$tmp/verify/taruvo.service" || fail "unit has no ExecStart=/usr/bin/taruvo serve"
if ! report=$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$tmp/verify/taruvo.service" 2>&1); then
    fail "systemd-analyze verify refused the unit:"$'\n'"$report"
elif grep -q 'taruvo.service' <<<"$report"; then
    fail "systemd-analyze verify warned about the unit:"$'\n'"$report"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures package check(s) failed" >&2
    exit 1
fi
echo "package checks passed"
