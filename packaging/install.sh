#!/bin/sh
# Installs tolvi for the current user from the release tree this script lies
# in: the executable at ~/.local/bin/tolvi, its catalogs of texts in
# ~/.local/share/locale, and the desktop entry, icons and AppStream metainfo
# under the user's data directory ($XDG_DATA_HOME, else ~/.local/share). The
# updater runs it too: with no arguments, from any working directory, and it
# never asks anything.
#
# Every file is written beside its target and then renamed over it, so that
# a running tolvi keeps its old executable intact and nobody ever sees a
# half-written file. Exits 0 on success; otherwise non-zero with a message.
set -eu

fail() {
  printf 'install.sh: %s\n' "$*" >&2
  exit 1
}

case $0 in
  */*) here=${0%/*} ;;
  *) here=. ;;
esac
here=$(CDPATH='' cd -- "$here" && pwd -P) || fail "cannot find the directory of $0"

# The list of files and their places, shared with uninstall.sh.
[ -f "$here/files.sh" ] || fail "$here/files.sh is missing"
# shellcheck source=files.sh
. "$here/files.sh"
find_places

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

# The texts in the user's language, before the desktop entry shows the
# program.
for file in $(catalogs_in "$here/share/locale"); do
  target=$locale/$file
  begin "$target"
  cp "$here/share/locale/$file" "$partial" || fail "cannot copy $file to ${target%/*}"
  commit 0644 "$target"
done

# Launchers do not all have ~/.local/bin on their PATH, so the desktop entry
# names the executable by its full path, quoted as the desktop entry format
# asks when the path holds a reserved character, followed by the link it is
# opened with (%u).
case $bin_target in
  *"
"*) fail "the home directory's path contains a line break" ;;
  *[!A-Za-z0-9/._+,:@=-]*)
    quoted=$(printf '%s\n' "$bin_target" |
      sed -e 's/\\/\\\\\\\\/g' -e 's/["`$]/\\\\&/g' -e 's/%/%%/g')
    exec_line="Exec=\"$quoted\" %u"
    ;;
  *) exec_line="Exec=$bin_target %u" ;;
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

# Icon themes notice new icons by the time of the theme directory.
touch "$data/icons/hicolor" 2>/dev/null || :
refresh_caches register

printf 'Installed %s, with its desktop entry, icons and metainfo in %s\n' "$bin_target" "$data"
