# shellcheck shell=sh disable=SC2034 # the scripts that source this use its names
# What install.sh installs and uninstall.sh removes, and where: sourced by
# both from the directory they lie in (the release tree, or packaging/ of the
# source tree), and by pack-release.sh. The sourcing script defines fail()
# (message, then exit 1) first.

app_id=de.tolvi.Tolvi

# Below the data directory, besides the executable.
data_files="applications/$app_id.desktop
icons/hicolor/64x64/apps/$app_id.png
icons/hicolor/128x128/apps/$app_id.png
icons/hicolor/256x256/apps/$app_id.png
icons/hicolor/scalable/apps/$app_id.svg
metainfo/$app_id.metainfo.xml"

# The catalogs of tolvi's texts below the share/locale directory $1, one
# "<lang>/LC_MESSAGES/tolvi.mo" per line, for every language it holds one
# for. tolvi finds them in share/locale beside its executable's directory.
catalogs_in() {
  for catalog in "$1"/*/LC_MESSAGES/tolvi.mo; do
    if [ -f "$catalog" ]; then
      printf '%s\n' "${catalog#"$1"/}"
    fi
  done
}

# Sets home (HOME, else the password database: the same home directory the
# updater uses), data ($XDG_DATA_HOME when it is an absolute path, else
# ~/.local/share), bin_target (~/.local/bin/tolvi, the place from which
# tolvi updates itself) and locale (~/.local/share/locale, beside the
# executable's directory whatever XDG_DATA_HOME says).
find_places() {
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
  locale=$home/.local/share/locale
}

# Refreshes the icon theme's and the desktop entries' caches below $data
# where they exist; where none exists, readers scan the directories and a new
# cache would be one more file that no package owns. $1 is "refresh" for
# that, or "register": then the desktop entries' cache is made where there
# is none too, as it registers the entry's link scheme
# (x-scheme-handler/tolvi) for xdg-open, which on a desktop it does not know
# reads the handlers from that cache (GIO and the desktops' own openers read
# the entries themselves). Their failures are ignored.
refresh_caches() {
  if [ -f "$data/icons/hicolor/icon-theme.cache" ] &&
    command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t -f "$data/icons/hicolor" >/dev/null 2>&1 || :
  fi
  if { [ -f "$data/applications/mimeinfo.cache" ] || [ "$1" = register ]; } &&
    command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" >/dev/null 2>&1 || :
  fi
}
