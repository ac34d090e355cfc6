# shellcheck shell=sh
# Shared by make-release.sh and make-deb.sh, which source it; not run alone.

# is_release_version TEXT: whether TEXT is a version the updater can order,
# the one grammar its version check (src/update/manifest.h) reads: dotted
# numbers such as 0.3.1, each piece one or more digits (leading zeros
# allowed) worth at most 18446744073709551615. A suffix such as -rc1, ~rc1
# or +b1 does not order, so it is not a release version.
is_release_version() {
  case $1 in
    '' | .* | *. | *..* | *[!0-9.]*) return 1 ;;
  esac
  rest=$1
  while :; do
    piece=${rest%%.*}
    digits=${piece#"${piece%%[!0]*}"}
    if [ "${#digits}" -gt 20 ]; then
      return 1
    fi
    if [ "${#digits}" -eq 20 ] && [ "$digits" != 18446744073709551615 ] &&
      [ "$(printf '%s\n%s\n' "$digits" 18446744073709551615 | LC_ALL=C sort | head -n 1)" = 18446744073709551615 ]; then
      return 1
    fi
    case $rest in
      *.*) rest=${rest#*.} ;;
      *) return 0 ;;
    esac
  done
}

# check_version SCRIPT VERSION: exits with status 2, naming SCRIPT, unless
# VERSION is a release version (is_release_version), so that the archive, the
# manifest and the Debian package name one the updater orders. Checked before
# a build of a minute or more.
check_version() {
  if ! is_release_version "$2"; then
    echo "$1: VERSION must be dotted numbers such as 0.3.1, not '$2'" >&2
    exit 2
  fi
}

# export_source_date_epoch ROOT: file times in what is built are
# SOURCE_DATE_EPOCH when it is set, else the time of ROOT's last commit, else
# now.
export_source_date_epoch() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$1" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=""
    if [ -z "$SOURCE_DATE_EPOCH" ]; then
      SOURCE_DATE_EPOCH=$(date +%s)
    fi
  fi
  export SOURCE_DATE_EPOCH
}
