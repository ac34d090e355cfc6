#!/bin/sh
# Packs a staged release tree into the archive the updater downloads and
# writes the manifest that points at it:
#   sh packaging/pack-release.sh TREE VERSION BASE_URL OUTDIR [ARCH]
# TREE holds install.sh and the files.sh it sources, bin/tolvi and share/
# (the build's stage/Tolvi); it becomes the archive's top directory "Tolvi".
# Written to OUTDIR:
#   tolvi-VERSION-linux-ARCH.tar.gz
#   desktop-linux-ARCH.json   {"version":…,"url":"BASE_URL/<archive>","sha256":…}
# ARCH defaults to `uname -m`. The archive is reproducible: names sorted,
# owner and group 0, fixed modes, and every time set to SOURCE_DATE_EPOCH
# (default: now). The manifest is written after the archive and carries the
# digest of the archive's final bytes.
set -eu

fail() {
  printf 'pack-release.sh: %s\n' "$*" >&2
  exit 1
}

# app_id, as the install scripts know it.
# shellcheck source=files.sh
. "$(dirname -- "$0")/files.sh"
# check_version, the one grammar of release versions.
# shellcheck source=scripts/release-env.sh
. "$(dirname -- "$0")/../scripts/release-env.sh"

[ "$#" -eq 4 ] || [ "$#" -eq 5 ] ||
  fail "usage: pack-release.sh TREE VERSION BASE_URL OUTDIR [ARCH]"
tree=$1
version=$2
base_url=${3%/}
outdir=$4
arch=${5:-$(uname -m)}

# Both end up in file names and the manifest: the version must be one the
# updater orders, the architecture a plain word.
check_version pack-release.sh "$version"
case $arch in
  '' | *[!0-9A-Za-z._-]*) fail "ARCH must be a plain word such as x86_64, not '$arch'" ;;
esac
case $base_url in
  *[[:space:][:cntrl:]\"\\]*) fail "BASE_URL must not contain blanks, quotes or backslashes" ;;
  http://?* | https://?*) ;;
  *) fail "BASE_URL must be an http:// or https:// address, not '$base_url'" ;;
esac
epoch=${SOURCE_DATE_EPOCH:-$(date +%s)}
case $epoch in
  '' | *[!0-9]*) fail "SOURCE_DATE_EPOCH must be whole seconds, not '$epoch'" ;;
esac

[ -f "$tree/install.sh" ] || fail "$tree/install.sh is missing"
[ -f "$tree/files.sh" ] || fail "$tree/files.sh is missing"
if [ ! -f "$tree/bin/tolvi" ] || [ ! -x "$tree/bin/tolvi" ]; then
  fail "$tree/bin/tolvi is missing or not executable"
fi
metainfo=$tree/share/metainfo/$app_id.metainfo.xml
[ -f "$metainfo" ] || fail "$metainfo is missing"
# The tree must have been built as this version, or the manifest would offer
# one version and deliver another.
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the tree in $tree was not built as version $version"
if [ -n "$(find "$tree" ! -type f ! -type d)" ]; then
  fail "$tree holds something other than plain files and directories"
fi
command -v sha256sum >/dev/null 2>&1 || fail "sha256sum is missing"

archive=tolvi-$version-linux-$arch.tar.gz
manifest=desktop-linux-$arch.json
mkdir -p "$outdir" || fail "cannot create $outdir"

work=$(mktemp -d "$outdir/.pack.XXXXXX") || fail "cannot write in $outdir"
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

cp -R "$tree/." "$work/Tolvi"
find "$work/Tolvi" -type d -exec chmod 0755 {} +
find "$work/Tolvi" -type f -exec chmod 0644 {} +
chmod 0755 "$work/Tolvi/bin/tolvi" "$work/Tolvi/install.sh"
if [ -f "$work/Tolvi/uninstall.sh" ]; then
  chmod 0755 "$work/Tolvi/uninstall.sh"
fi

(cd "$work" && tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
  --mtime="@$epoch" -cf archive.tar Tolvi) || fail "tar failed (GNU tar is needed)"
gzip -9n "$work/archive.tar"
digest=$(sha256sum <"$work/archive.tar.gz" | cut -c1-64)
case $digest in
  *[!0-9a-f]* | '') fail "sha256sum gave no digest" ;;
esac
printf '{"version":"%s","url":"%s","sha256":"%s"}\n' \
  "$version" "$base_url/$archive" "$digest" >"$work/manifest.json"

# The archive is in place before the manifest that points at it.
mv -f "$work/archive.tar.gz" "$outdir/$archive"
mv -f "$work/manifest.json" "$outdir/$manifest"
printf '%s\n%s\n' "$outdir/$archive" "$outdir/$manifest"
