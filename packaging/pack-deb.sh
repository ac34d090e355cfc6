#!/bin/sh
# Packs a staged release tree into a Debian package:
#   sh packaging/pack-deb.sh TREE VERSION OUTDIR
# TREE is the build's stage/Tolvi (bin/tolvi and share/). Writes
# OUTDIR/tolvi_VERSION_ARCH.deb, ARCH from `dpkg --print-architecture`:
#   /usr/bin/tolvi (stripped), /usr/share/{applications,icons/hicolor,metainfo},
#   the catalogs /usr/share/locale/<lang>/LC_MESSAGES/tolvi.mo,
#   the manual page, /usr/share/doc/tolvi/{copyright,changelog.gz}
# Depends comes from dpkg-shlibdeps on the executable; the tray's indicator
# library is only recommended, since tolvi loads it when it is there and runs
# without it. The changelog is the version's entry in release-notes.xml. File
# times are SOURCE_DATE_EPOCH (default: now).
set -eu

fail() {
  printf 'pack-deb.sh: %s\n' "$*" >&2
  exit 1
}

[ "$#" -eq 3 ] || fail "usage: pack-deb.sh TREE VERSION OUTDIR"
tree=$1
version=$2
outdir=$3
packaging=$(cd "$(dirname -- "$0")" && pwd)
maintainer="Tolvi <hello@tolvi.de>"

case $version in
  [0-9]*) ;;
  *) fail "VERSION must be dotted numbers such as 0.3.1, not '$version'" ;;
esac
case $version in
  *[!0-9A-Za-z.+~]*) fail "VERSION must be dotted numbers such as 0.3.1, not '$version'" ;;
esac
[ -x "$tree/bin/tolvi" ] || fail "$tree/bin/tolvi is missing"
arch=$(dpkg --print-architecture)
: "${SOURCE_DATE_EPOCH:=$(date +%s)}"
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
doc=$root/usr/share/doc/tolvi

install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$doc"
# As dh_strip does: no debugging symbols, comments or build notes.
strip --remove-section=.comment --remove-section=.note --strip-unneeded \
  -o "$root/usr/bin/tolvi" "$tree/bin/tolvi"
chmod 0755 "$root/usr/bin/tolvi"
cp -R "$tree/share/applications" "$tree/share/icons" "$tree/share/locale" "$tree/share/metainfo" \
  "$root/usr/share/"
gzip -9n <"$packaging/tolvi.1" >"$root/usr/share/man/man1/tolvi.1.gz"
cp "$packaging/deb-copyright" "$doc/copyright"
python3 "$packaging/deb-changelog.py" "$packaging/release-notes.xml" "$version" "$maintainer" \
  >"$work/changelog" || fail "release-notes.xml has no entry for $version"
# A package without a Debian revision is native: its changelog is changelog.gz.
gzip -9n <"$work/changelog" >"$doc/changelog.gz"

# dpkg-shlibdeps reads debian/control of a source package; a stub will do.
mkdir -p "$work/src/debian"
printf 'Source: tolvi\n\nPackage: tolvi\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "$root/usr/bin/tolvi" |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || fail "dpkg-shlibdeps found no libraries"

size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: tolvi
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Recommends: libayatana-appindicator3-1
Section: web
Priority: optional
Homepage: https://tolvi.de/
Description: work with your assistants in a desktop window
 Tolvi brings the Tolvi web workspace, where you work with several
 assistants, to the Linux desktop in a window of its own: desktop
 notifications that open the right assistant, a tray icon whose menu lists
 the assistants, and the unread count on the launcher icon.
CONTROL

# As dh_md5sums does, for debsums and dpkg --verify.
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 0755 {} +
find "$root/usr/share" "$root/DEBIAN" -type f -exec chmod 0644 {} +
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$outdir"
dpkg-deb --root-owner-group -Zxz --build "$root" "$outdir/tolvi_${version}_${arch}.deb" >/dev/null
