#!/bin/sh
# Removes what scripts/install-user.sh (or a release's install.sh) installed
# for the current user. The signed-in data in ~/.local/share/tolvi is kept.
set -eu
exec sh "$(dirname "$0")/../packaging/uninstall.sh"
