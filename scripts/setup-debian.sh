#!/bin/sh
# Installs the Debian packages that building, running and testing tolvi need,
# skipping those already present. Uses sudo when not run as root.
set -eu

packages="build-essential cmake ninja-build pkg-config clang libfuzzer-14-dev
libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
libsoup-3.0-dev nettle-dev nlohmann-json3-dev libgtest-dev libx11-dev libxtst-dev
ca-certificates openssl xvfb xauth xdotool dbus-daemon python3 python3-dbus python3-gi
shellcheck tar gzip desktop-file-utils appstream clang-format node-typescript x11-utils
librsvg2-common hunspell-en-us mutter dpkg-dev lintian binutils gsettings-desktop-schemas
libglib2.0-bin gettext locales pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
# The page-script tests need Node.js; any node on PATH will do.
if ! command -v node >/dev/null 2>&1; then
  missing="$missing nodejs"
fi

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=""
else
  sudo="sudo"
fi
echo "Installing:$missing"
$sudo apt-get update -qq
# shellcheck disable=SC2086 # the list is meant to split into words
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
