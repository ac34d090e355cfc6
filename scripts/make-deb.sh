#!/bin/sh
# Builds tolvi and packs it as a Debian package:
#   sh scripts/make-deb.sh VERSION OUTDIR
# Configures a Release build with TOLVI_VERSION=VERSION and Debian's build
# flags (dpkg-buildflags, hardening on) in its own build directory
# (build-deb-VERSION; TOLVI_DEB_BUILD_DIR overrides it), stages the release
# tree and writes OUTDIR/tolvi_VERSION_ARCH.deb (packaging/pack-deb.sh).
# VERSION needs its entry in packaging/release-notes.xml. File times are
# SOURCE_DATE_EPOCH, else the time of the last commit.
set -eu

if [ "$#" -ne 2 ]; then
  echo "usage: sh scripts/make-deb.sh VERSION OUTDIR" >&2
  exit 2
fi
version=$1
outdir=$2

# shellcheck source=scripts/release-env.sh
. "$(dirname "$0")/release-env.sh"
check_version make-deb.sh "$version"
case $outdir in
  /*) ;;
  *) outdir=$(pwd)/$outdir ;;
esac

cd "$(dirname "$0")/.."
root=$(pwd)
build=${TOLVI_DEB_BUILD_DIR:-$root/build-deb-$version}
jobs=$(nproc 2>/dev/null || echo 2)

# Checked before a build of a minute or more.
if ! grep -q "<release version=\"$version\"" packaging/release-notes.xml; then
  echo "make-deb.sh: packaging/release-notes.xml has no entry for $version" >&2
  exit 2
fi

export_source_date_epoch "$root"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVI_BUILD_TESTS=OFF \
  "-DTOLVI_VERSION=$version" "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" \
  "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
cmake --build "$build" -j "$jobs" --target tolvi_stage
exec sh "$root/packaging/pack-deb.sh" "$build/stage/Tolvi" "$version" "$outdir"
