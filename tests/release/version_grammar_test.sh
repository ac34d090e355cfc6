#!/bin/sh
# The release scripts' version check against the cases the checker's own
# test reads: every version a release script accepts is one the updater
# orders, and every other is refused with status 2 before anything is built.
#   sh tests/release/version_grammar_test.sh SOURCE_DIR
set -u
root=$1
# shellcheck source=scripts/release-env.sh
. "$root/scripts/release-env.sh"
tab=$(printf '\t')
failures=0
checked=0
while IFS= read -r line; do
  case $line in
    '' | '#'*) continue ;;
  esac
  verdict=${line%%"$tab"*}
  version=${line#*"$tab"}
  message=$( (check_version make-release.sh "$version") 2>&1)
  status=$?
  checked=$((checked + 1))
  case $verdict/$status in
    valid/0 | invalid/2) ;;
    *)
      echo "FAIL: '$version' is $verdict, check_version gave status $status: $message"
      failures=$((failures + 1))
      continue
      ;;
  esac
  if [ "$verdict" = invalid ] &&
    [ "$message" != "make-release.sh: VERSION must be dotted numbers such as 0.3.1, not '$version'" ]; then
    echo "FAIL: '$version' refused with: $message"
    failures=$((failures + 1))
  fi
done <"$root/tests/update/version_grammar_cases.txt"
if [ "$checked" -eq 0 ]; then
  echo "FAIL: no cases read"
  exit 1
fi
[ "$failures" -eq 0 ]
