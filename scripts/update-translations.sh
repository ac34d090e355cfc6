#!/bin/sh
# Brings the catalogs of tolvi's texts up to date with the texts in src/:
#   sh scripts/update-translations.sh
# Extracts every text passed to tr() or tr_count() into po/tolvi.pot (with
# xgettext) and merges it into each po/<lang>.po (with msgmerge); new texts
# then show as untranslated, changed ones as fuzzy, for a translator to
# finish. Run it after adding or changing a text; the packaging test
# packaging.translations fails while the template is behind the sources.
set -eu

cd "$(dirname "$0")/.."
# shellcheck source=scripts/translation-template.sh
. scripts/translation-template.sh

make_template po/tolvi.pot
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --add-location=file "$po" \
    po/tolvi.pot
done
