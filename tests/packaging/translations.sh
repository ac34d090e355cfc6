#!/bin/sh
# Fails when the catalogs of po/ are behind tolvi's texts: when po/tolvi.pot
# is not what xgettext extracts from src/ now (a text added or changed
# without scripts/update-translations.sh), or when a po/<lang>.po leaves a
# text of the template untranslated or fuzzy. Run from the source tree's
# root.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/translation-template.sh
. scripts/translation-template.sh
make_template "$work/tolvi.pot"
# The creation date is the only line that changes from run to run.
if ! diff -u -I '^"POT-Creation-Date: ' po/tolvi.pot "$work/tolvi.pot"; then
  echo "po/tolvi.pot is behind the texts in src/: run sh scripts/update-translations.sh" >&2
  exit 1
fi

status=0
for po in po/*.po; do
  if ! msgcmp "$po" po/tolvi.pot; then
    echo "$po lacks translations (msgcmp above)" >&2
    status=1
  fi
done
exit "$status"
