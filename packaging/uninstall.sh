#!/bin/sh
# Removes what install.sh installed for the current user: ~/.local/bin/tolvi,
# tolvi's catalogs in ~/.local/share/locale, and the desktop entry, icons and
# metainfo under the user's data directory, then the directories that this
# leaves empty. The web application's data
# (cookies, local storage) in the data directory's "tolvi" is kept.
set -eu

fail() {
  printf 'uninstall.sh: %s\n' "$*" >&2
  exit 1
}

# The list of files and their places, shared with install.sh.
files=$(dirname -- "$0")/files.sh
[ -f "$files" ] || fail "$files is missing"
# shellcheck source=files.sh
. "$files"
find_places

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

remove "$bin_target" "$home"
for file in $(catalogs_in "$locale"); do
  remove "$locale/$file" "$home"
done
for file in $data_files; do
  remove "$data/$file" "$data_top"
done

refresh_caches refresh
# The desktop entries' cache that the install made to register tolvi's link
# scheme goes when it lists no handler any more (only its group header is
# left): it tells readers nothing that the directory does not.
cache=$data/applications/mimeinfo.cache
if [ -f "$cache" ] && [ "$(grep -cv '^\[MIME Cache\]$' "$cache")" = 0 ]; then
  remove "$cache" "$data_top"
fi

printf 'Removed tolvi from %s and %s\n' "$home/.local/bin" "$data"
if [ -d "$data/tolvi" ]; then
  printf 'Your signed-in data stays in %s; remove that directory to delete it too.\n' "$data/tolvi"
fi
