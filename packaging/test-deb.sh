#!/usr/bin/env bash
# The package as an operator gets it (a ctest entry of make test):
#   test-deb.sh CMAKE BUILD_DIR PACKAGE_VERSION SHOWN_VERSION
# builds it with the deb target, unpacks it with dpkg -x into a temporary
# folder, runs the unpacked executable's --version, checks the package's
# fields and files, runs the postinst's first-install and upgrade steps on
# copies of the settings file, and has systemd-analyze verify the unit. Runs without a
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
                HTTP_BODY_MEMORY_MB APP_PORT_FILE TLS_CERT_FILE TLS_KEY_FILE HTTP_REDIRECT_PORT; do
    grep -q "^#$variable=" "$tmp/root/etc/default/taruvo" || fail "/etc/default/taruvo does not list $variable"
done

# The settings file will hold passwords: root only, as shipped.
mode=$(dpkg-deb -c "$deb" | awk '$6 == "./etc/default/taruvo" { print $1 }')
[ "$mode" = "-rw-------" ] || fail "/etc/default/taruvo is shipped as '$mode', expected -rw-------"

# The postinst as dpkg runs it, on a copy of the settings file under
# DPKG_ROOT. The commands that change the system (accounts, ownership,
# systemd) are stand-ins that only note their arguments.
stubs=$tmp/stubs
mkdir -p "$stubs"
for command in getent adduser install chown deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$command" "$tmp" >"$stubs/$command"
    chmod +x "$stubs/$command"
done
# postinst ACTION [OLD_VERSION] on a fresh root with the shipped settings;
# prints what it said. A root named "with-db" has a database already.
run_postinst() {
    local root=$tmp/$1
    shift
    rm -rf "$root"
    mkdir -p "$root/etc/default" "$root/var/lib/taruvo"
    cp "$tmp/root/etc/default/taruvo" "$root/etc/default/taruvo"
    chmod 0644 "$root/etc/default/taruvo"
    case $root in *with-db) : >"$root/var/lib/taruvo/cbt.db" ;; esac
    case $root in *given) echo "ADMIN_DEFAULT_PASSWORD=pilihan-sendiri" >>"$root/etc/default/taruvo" ;; esac
    DPKG_ROOT=$root PATH="$stubs:$PATH" sh "$tmp/control/postinst" "$@"
}
password_of() { sed -n "s/^$2=//p" "$tmp/$1/etc/default/taruvo"; }

said=$(run_postinst first configure) || fail "postinst configure (first install) exited $?"
for variable in ADMIN_DEFAULT_PASSWORD OFFICER_DEFAULT_PASSWORD STUDENT_DEFAULT_PASSWORD; do
    [ "$(grep -c "^$variable=" "$tmp/first/etc/default/taruvo")" = 1 ] || fail "first install: $variable not set once"
done
grep -Eqx 'ADMIN_DEFAULT_PASSWORD=[a-z2-9]{12}' "$tmp/first/etc/default/taruvo" || fail "first install: no random admin password"
grep -Eqx 'OFFICER_DEFAULT_PASSWORD=[a-z2-9]{12}' "$tmp/first/etc/default/taruvo" || fail "first install: no random officer password"
grep -Eqx 'STUDENT_DEFAULT_PASSWORD=[a-z2-9]{8}' "$tmp/first/etc/default/taruvo" || fail "first install: no random student password"
[ "$(stat -c %a "$tmp/first/etc/default/taruvo")" = 600 ] || fail "first install: settings file is not mode 0600"
grep -q "^chown root:root $tmp/first/etc/default/taruvo\$" "$tmp/calls" || fail "first install: settings file not given to root"
grep -q "/etc/default/taruvo" <<<"$said" || fail "first install does not say where the passwords are: $said"

run_postinst second configure >/dev/null || fail "postinst configure (second first install) exited $?"
[ "$(password_of first ADMIN_DEFAULT_PASSWORD)" != "$(password_of second ADMIN_DEFAULT_PASSWORD)" ] ||
    fail "two installs drew the same admin password"

run_postinst upgrade configure 2.5.5 >/dev/null || fail "postinst configure (upgrade) exited $?"
cmp -s "$tmp/root/etc/default/taruvo" "$tmp/upgrade/etc/default/taruvo" || fail "an upgrade changed the settings"

run_postinst given configure >/dev/null || fail "postinst configure (password given) exited $?"
[ "$(password_of given ADMIN_DEFAULT_PASSWORD)" = pilihan-sendiri ] || fail "a password set beforehand was replaced"
[ -n "$(password_of given OFFICER_DEFAULT_PASSWORD)" ] || fail "with one password given, the others were not drawn"

said=$(run_postinst with-db configure) || fail "postinst configure (database kept) exited $?"
grep -q '^ADMIN_DEFAULT_PASSWORD=' "$tmp/with-db/etc/default/taruvo" &&
    fail "passwords drawn although a database already exists and will not take them"
grep -q "Database lama" <<<"$said" || fail "a kept database is not mentioned: $said"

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
