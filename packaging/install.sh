#!/bin/sh
# Installs tolvi for the current user from the release tree this script lies
# in: the executable at ~/.local/bin/tolvi, and the desktop entry, icons and
# AppStream metainfo under the user's data directory ($XDG_DATA_HOME, else
# ~/.local/share). The updater runs it too: with no arguments, from any
# working directory, and it never asks anything.
#
# Every file is written beside its target and then renamed over it, so that
# a running tolvi keeps its old executable intact and nobody ever sees a
# half-written file. Exits 0 on success; otherwise non-zero with a message.
set -eu

app_id=de.tolvi.Tolvi
# Below the data directory; uninstall.sh removes the same list.
data_files="applications/$app_id.desktop
icons/hicolor/64x64/apps/$app_id.png
icons/hicolor/128x128/apps/$app_id.png
icons/hicolor/256x256/apps/$app_id.png
icons/hicolor/scalable/apps/$app_id.svg
metainfo/$app_id.metainfo.xml"

fail() {
  printf 'install.sh: %s\n' "$*" >&2
  exit 1
}

case $0 in
  */*) here=${0%/*} ;;
  *) here=. ;;
esac
here=$(CDPATH='' cd -- "$here" && pwd -P) || fail "cannot find the directory of $0"

# The same home directory the updater uses: HOME, else the password database.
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
bin_target=$home/.local/bin/tolvi

# Check the whole tree before touching anything.
[ -f "$here/bin/tolvi" ] || fail "$here/bin/tolvi is missing"
for file in $data_files; do
  [ -f "$here/share/$file" ] || fail "$here/share/$file is missing"
done

partial=""
trap 'if [ -n "$partial" ]; then rm -f "$partial"; fi' EXIT
trap 'exit 1' HUP INT TERM

# Sets $partial to a new empty file beside $1; the same directory keeps the
# final rename on one file system, where it is atomic.
begin() {
  mkdir -p "${1%/*}" || fail "cannot create ${1%/*}"
  if [ -d "$1" ]; then
    fail "$1 is a directory"
  fi
  partial=$(mktemp "${1%/*}/.${1##*/}.XXXXXX") || fail "cannot write in ${1%/*}"
}

# Gives the new file mode $1 and renames it over $2.
commit() {
  chmod "$1" "$partial" || fail "cannot set the mode of $partial"
  # Best effort: the bytes reach the disk before the name points at them.
  sync "$partial" 2>/dev/null || :
  mv -f "$partial" "$2" || fail "cannot replace $2"
  partial=""
}

# The executable first: it is what the updater starts next.
begin "$bin_target"
cp "$here/bin/tolvi" "$partial" || fail "cannot copy the executable to ${bin_target%/*}"
commit 0755 "$bin_target"

# Launchers do not all have ~/.local/bin on their PATH, so the desktop entry
# names the executable by its full path, quoted as the desktop entry format
# asks when the path holds a reserved character.
case $bin_target in
  *"
"*) fail "the home directory's path contains a line break" ;;
  *[!A-Za-z0-9/._+,:@=-]*)
    quoted=$(printf '%s\n' "$bin_target" |
      sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')
    exec_line="Exec=\"$quoted\""
    ;;
  *) exec_line="Exec=$bin_target" ;;
esac

for file in $data_files; do
  target=$data/$file
  begin "$target"
  case $file in
    applications/*)
      EXEC_LINE=$exec_line awk '/^Exec=/ { print ENVIRON["EXEC_LINE"]; next } { print }' \
        "$here/share/$file" >"$partial" || fail "cannot write $target"
      ;;
    *) cp "$here/share/$file" "$partial" || fail "cannot copy $file to ${target%/*}" ;;
  esac
  commit 0644 "$target"
done

# Icon themes notice new icons by the time of the theme directory. Caches are
# refreshed where they exist; where none exists, readers scan the directories
# and a new cache would be one more file that no package owns.
touch "$data/icons/hicolor" 2>/dev/null || :
if [ -f "$data/icons/hicolor/icon-theme.cache" ] &&
  command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t -f "$data/icons/hicolor" >/dev/null 2>&1 || :
fi
if [ -f "$data/applications/mimeinfo.cache" ] &&
  command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$data/applications" >/dev/null 2>&1 || :
fi

printf 'Installed %s, with its desktop entry, icons and metainfo in %s\n' "$bin_target" "$data"
