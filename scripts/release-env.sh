# shellcheck shell=sh
# Shared by make-release.sh and make-deb.sh, which source it; not run alone.

# check_version SCRIPT VERSION: exits with status 2, naming SCRIPT, unless
# VERSION is made of the characters a release version may hold (digits,
# letters, ".", "+" and "~"), so that the archive, the manifest and the
# Debian package all read it alike. Checked before a build of a minute or
# more.
check_version() {
  case $2 in
    '' | *[!0-9A-Za-z.+~]*)
      echo "$1: VERSION must be dotted numbers such as 0.3.1, not '$2'" >&2
      exit 2
      ;;
  esac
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
