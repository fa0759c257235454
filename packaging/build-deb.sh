#!/usr/bin/env bash
# Builds the Debian package from the built executable (make deb):
#   build-deb.sh BINARY VERSION PACKAGING_DIR WORK_DIR OUTPUT_DIR
# The package lands as OUTPUT_DIR/taruvo_<VERSION>_<arch>.deb; its library
# dependencies are worked out by dpkg-shlibdeps from the executable itself.
set -euo pipefail

binary=$1 version=$2 packaging=$3 work=$4 output=$5
source_dir=$(cd "$packaging/.." && pwd)
arch=$(dpkg --print-architecture)
root=$work/root
deb=$output/taruvo_${version}_${arch}.deb

rm -rf "$work"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/lib/systemd/system" "$root/etc/default" \
         "$root/usr/share/doc/taruvo"

install -m 0755 "$binary" "$root/usr/bin/taruvo"
strip --strip-unneeded "$root/usr/bin/taruvo"
install -m 0644 "$packaging/taruvo.service" "$root/lib/systemd/system/taruvo.service"
# It will hold the seeded accounts' passwords: root only.
install -m 0600 "$packaging/default" "$root/etc/default/taruvo"
install -m 0644 "$source_dir/README.md" "$root/usr/share/doc/taruvo/README.md"
install -m 0644 "$packaging/nginx-taruvo.conf" "$root/usr/share/doc/taruvo/nginx-taruvo.conf"
for script in postinst prerm postrm; do
    install -m 0755 "$packaging/$script" "$root/DEBIAN/$script"
done
echo /etc/default/taruvo > "$root/DEBIAN/conffiles"

# dpkg-shlibdeps reads the source package's name from debian/control.
shlibs_dir=$work/shlibs
mkdir -p "$shlibs_dir/debian"
printf 'Source: taruvo\n\nPackage: taruvo\nArchitecture: any\n' > "$shlibs_dir/debian/control"
libraries=$(cd "$shlibs_dir" && dpkg-shlibdeps -O "$root/usr/bin/taruvo" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
if [ -z "$libraries" ]; then
    echo "dpkg-shlibdeps found no library dependencies for $binary" >&2
    exit 1
fi

installed_size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat > "$root/DEBIAN/control" <<CONTROL
Package: taruvo
Version: $version
Architecture: $arch
Maintainer: Taruvo developers <taruvo@localhost>
Installed-Size: $installed_size
Depends: $libraries, adduser
Section: education
Priority: optional
Description: computer-based test server for schools
 One process serves the JSON API and the browser pages for students,
 proctors, administrators and regional officers, and keeps everything in
 one SQLite file plus an uploads folder under /var/lib/taruvo. Runs as the
 systemd service taruvo; settings in /etc/default/taruvo.
CONTROL

mkdir -p "$output"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
