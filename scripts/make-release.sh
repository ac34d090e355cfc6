#!/bin/sh
# Builds a release of tolvi and packs it for the updater:
#   sh scripts/make-release.sh [--force] VERSION BASE_URL OUTDIR [PRIVATE_KEY_PEM]
# Configures a Release build with TOLVI_VERSION=VERSION in its own build
# directory (build-release-VERSION; TOLVI_RELEASE_BUILD_DIR overrides it, and
# TOLVI_RELEASE_CMAKE_ARGS adds settings, split at blanks), stages the release
# tree and writes to OUTDIR:
#   tolvi-VERSION-linux-ARCH.tar.gz   top directory "Tolvi": install.sh,
#                                     uninstall.sh, files.sh, bin/tolvi,
#                                     share/…
#   desktop-linux-ARCH.json           {"version","url","sha256"} for BASE_URL,
#                                     with "signature" when signed
# PRIVATE_KEY_PEM, an Ed25519 key as `openssl genpkey -algorithm ed25519`
# writes it (no other kind is taken), signs the manifest (see "Signed
# releases" in README.md) and builds the release with its public key, so that
# it trusts only releases signed by it. Both files are made aside and moved
# into OUTDIR only when everything succeeded.
# Publish both under BASE_URL, the address tolvi reads its manifest from
# (TOLVI_UPDATE_URL, else the download page). File times in the archive are
# SOURCE_DATE_EPOCH, else the time of the last commit.
# An archive of the same version already in OUTDIR may be what the published
# manifest describes: it is never replaced, and the command ends with status
# 1 before it builds, unless --force asks for that.
set -eu

force=false
if [ "${1:-}" = --force ]; then
  force=true
  shift
fi
if [ "$#" -ne 3 ] && [ "$#" -ne 4 ]; then
  echo "usage: sh scripts/make-release.sh [--force] VERSION BASE_URL OUTDIR [PRIVATE_KEY_PEM]" >&2
  exit 2
fi
version=$1
base_url=$2
outdir=$3
key=${4:-}

# shellcheck source=scripts/release-env.sh
. "$(dirname "$0")/release-env.sh"
check_version make-release.sh "$version"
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
public_key=""
if [ -n "$key" ]; then
  case $key in
    /*) ;;
    *) key=$(pwd)/$key ;;
  esac
  # Only an Ed25519 key: its public half in DER is this fixed 12-byte
  # prefix and the raw 32-byte key. Ed448, X25519, RSA or EC keys, and public
  # key files, are refused before anything is built.
  der=$(openssl pkey -in "$key" -pubout -outform DER 2>/dev/null | od -An -v -tx1 | tr -d ' \n') ||
    der=""
  case $der in
    302a300506032b6570032100????????????????????????????????????????????????????????????????)
      public_key=$(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | base64 -w0) ||
        public_key=""
      ;;
  esac
  if [ "${#public_key}" -ne 44 ]; then
    echo "make-release.sh: $key is not an Ed25519 private key (openssl genpkey -algorithm ed25519)" >&2
    exit 2
  fi
fi

cd "$(dirname "$0")/.."
root=$(pwd)
build=${TOLVI_RELEASE_BUILD_DIR:-$root/build-release-$version}
jobs=$(nproc 2>/dev/null || echo 2)

export_source_date_epoch "$root"

# shellcheck disable=SC2086 # the extra settings are meant to split into words
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVI_BUILD_TESTS=OFF \
  "-DTOLVI_VERSION=$version" "-DTOLVI_RELEASE_PUBLIC_KEY=$public_key" ${TOLVI_RELEASE_CMAKE_ARGS:-}

# The architecture the build names its manifest after (uname -m by default).
arch=$(sed -n 's/^TOLVI_ARCH:[A-Z]*=//p' "$build/CMakeCache.txt")
arch=${arch:-$(uname -m)}
archive=tolvi-$version-linux-$arch.tar.gz
manifest=desktop-linux-$arch.json
refuse_existing_archive() {
  if [ "$force" = false ] && [ -e "$outdir/$archive" ]; then
    echo "make-release.sh: $outdir/$archive exists; the manifest published with it may still describe it (--force replaces it)" >&2
    exit 1
  fi
}
refuse_existing_archive
cmake --build "$build" -j "$jobs" --target tolvi_stage

# The archive, the manifest and its signature are made in a folder of their
# own beside the output and moved into it only when all of them are done: a
# release that fails leaves the output as it was, never an unsigned manifest
# in place of a signed one.
mkdir -p "$outdir"
work=$(mktemp -d "$outdir/.release.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
sh "$root/packaging/pack-release.sh" "$build/stage/Tolvi" "$version" "$base_url" "$work" "$arch" \
  >/dev/null

if [ -n "$key" ]; then
  # The signature covers these exact bytes (see release_signature.h):
  #   "tolvi-release-v2\n" "linux\n" ARCH "\n" VERSION "\n" URL "\n"
  #   lowercase(SHA256) "\n"
  url=${base_url%/}/$archive
  digest=$(sed -n 's/.*"sha256":"\([0-9a-f]\{64\}\)".*/\1/p' "$work/$manifest")
  if [ "${#digest}" -ne 64 ] || ! grep -qF "\"url\":\"$url\"" "$work/$manifest"; then
    echo "make-release.sh: $manifest is not the manifest of $url" >&2
    exit 1
  fi
  printf 'tolvi-release-v2\nlinux\n%s\n%s\n%s\n%s\n' "$arch" "$version" "$url" "$digest" \
    >"$work/signed-bytes"
  signature=$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/signed-bytes" | base64 -w0) ||
    signature=""
  if [ "${#signature}" -ne 88 ]; then
    echo "make-release.sh: signing with $key failed" >&2
    exit 1
  fi
  printf '{"version":"%s","url":"%s","sha256":"%s","signature":"%s"}\n' \
    "$version" "$url" "$digest" "$signature" >"$work/signed.json"
  mv -f "$work/signed.json" "$work/$manifest"
fi

# The archive is in place before the manifest that points at it; an archive
# that appeared while this one was built is still not replaced unasked.
refuse_existing_archive
mv -f "$work/$archive" "$outdir/$archive"
mv -f "$work/$manifest" "$outdir/$manifest"
printf '%s\n%s\n' "$outdir/$archive" "$outdir/$manifest"
