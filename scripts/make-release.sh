#!/bin/sh
# Builds a release of tolvi and packs it for the updater:
#   sh scripts/make-release.sh VERSION BASE_URL OUTDIR
# Configures a Release build with TOLVI_VERSION=VERSION in its own build
# directory (build-release-VERSION; TOLVI_RELEASE_BUILD_DIR overrides it, and
# TOLVI_RELEASE_CMAKE_ARGS adds settings, split at blanks), stages the release
# tree and writes to OUTDIR:
#   tolvi-VERSION-linux-ARCH.tar.gz   top directory "Tolvi": install.sh,
#                                     uninstall.sh, files.sh, bin/tolvi,
#                                     share/…
#   desktop-linux-ARCH.json           {"version","url","sha256"} for BASE_URL
# Publish both under BASE_URL, the address tolvi reads its manifest from
# (TOLVI_UPDATE_URL, else the download page). File times in the archive are
# SOURCE_DATE_EPOCH, else the time of the last commit.
set -eu

if [ "$#" -ne 3 ]; then
  echo "usage: sh scripts/make-release.sh VERSION BASE_URL OUTDIR" >&2
  exit 2
fi
version=$1
base_url=$2
outdir=$3

# Checked here too, before a build of a minute or more.
case $version in
  '' | *[!0-9A-Za-z.+_~-]*)
    echo "make-release.sh: VERSION must be dotted numbers such as 0.3.1, not '$version'" >&2
    exit 2
    ;;
esac
case $base_url in
  http://?* | https://?*) ;;
  *)
    echo "make-release.sh: BASE_URL must be an http:// or https:// address" >&2
    exit 2
    ;;
esac
case $outdir in
  /*) ;;
  *) outdir=$(pwd)/$outdir ;;
esac

cd "$(dirname "$0")/.."
root=$(pwd)
build=${TOLVI_RELEASE_BUILD_DIR:-$root/build-release-$version}
jobs=$(nproc 2>/dev/null || echo 2)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=""
  if [ -z "$SOURCE_DATE_EPOCH" ]; then
    SOURCE_DATE_EPOCH=$(date +%s)
  fi
fi
export SOURCE_DATE_EPOCH

# shellcheck disable=SC2086 # the extra settings are meant to split into words
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVI_BUILD_TESTS=OFF \
  "-DTOLVI_VERSION=$version" ${TOLVI_RELEASE_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs" --target tolvi_stage

# The architecture the build names its manifest after (uname -m by default).
arch=$(sed -n 's/^TOLVI_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
exec sh "$root/packaging/pack-release.sh" "$build/stage/Tolvi" "$version" "$base_url" "$outdir" \
  "${arch:-$(uname -m)}"
