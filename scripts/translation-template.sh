# shellcheck shell=sh
# make_template FILE: writes the template of tolvi's texts, as xgettext
# extracts them from src/, to FILE. Sourced from the root of the source tree
# by scripts/update-translations.sh and by the test that checks po/tolvi.pot.
# Locations name the file only, so that the template changes with the texts
# and not with every line that moves.
make_template() {
  find src -name '*.cc' | LC_ALL=C sort |
    xgettext --files-from=- --output="$1" --language=C++ --from-code=UTF-8 \
      --keyword= --keyword=tr --keyword=tr_count:1,2 --add-comments=TRANSLATORS: \
      --add-location=file --sort-by-file --package-name=tolvi \
      --msgid-bugs-address=hello@tolvi.de
  sed -i -e "1s/.*/# tolvi's own texts, in its own German: the originals that po\/<lang>.po translate./" \
    -e '2,4d' "$1"
}
