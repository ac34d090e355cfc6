#!/bin/sh
# Removes what install.sh installed for the current user: ~/.local/bin/tolvi
# and the desktop entry, icons and metainfo under the user's data directory,
# then the directories that this leaves empty. The web application's data
# (cookies, local storage) in the data directory's "tolvi" is kept.
set -eu

app_id=de.tolvi.Tolvi
# Below the data directory; the same list as in install.sh.
data_files="applications/$app_id.desktop
icons/hicolor/64x64/apps/$app_id.png
icons/hicolor/128x128/apps/$app_id.png
icons/hicolor/256x256/apps/$app_id.png
icons/hicolor/scalable/apps/$app_id.svg
metainfo/$app_id.metainfo.xml"

fail() {
  printf 'uninstall.sh: %s\n' "$*" >&2
  exit 1
}

home=${HOME:-}
if [ -z "$home" ]; then
  home=$(getent passwd "$(id -u)" | cut -d: -f6) || home=""
fi
case $home in
  /*) ;;
  *) fail "no home directory (HOME is unset or not an absolute path)" ;;
esac
case ${XDG_DATA_HOME:-} in
  /*) data=$XDG_DATA_HOME ;;
  *) data=$home/.local/share ;;
esac
# Empty directories are removed up to the home directory, or up to a data
# directory elsewhere.
case $data in
  "$home"/*) data_top=$home ;;
  *) data_top=$data ;;
esac

# Removes the empty directories from $1 upwards, stopping below $2.
prune() {
  dir=$1
  while [ "${dir#"$2"/}" != "$dir" ] && rmdir "$dir" 2>/dev/null; do
    dir=${dir%/*}
  done
}

# Removes the file $1, then the directories it leaves empty up to $2.
remove() {
  if [ -d "$1" ] && [ ! -L "$1" ]; then
    fail "$1 is a directory"
  fi
  rm -f "$1" || fail "cannot remove $1"
  prune "${1%/*}" "$2"
}

remove "$home/.local/bin/tolvi" "$home"
for file in $data_files; do
  remove "$data/$file" "$data_top"
done

# The same cache refresh as install.sh: only caches that exist.
if [ -f "$data/icons/hicolor/icon-theme.cache" ] &&
  command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t -f "$data/icons/hicolor" >/dev/null 2>&1 || :
fi
if [ -f "$data/applications/mimeinfo.cache" ] &&
  command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$data/applications" >/dev/null 2>&1 || :
fi

printf 'Removed tolvi from %s and %s\n' "$home/.local/bin" "$data"
if [ -d "$data/tolvi" ]; then
  printf 'Your signed-in data stays in %s; remove that directory to delete it too.\n' "$data/tolvi"
fi
