"""Prints the Debian changelog of one version from release-notes.xml:
    python3 packaging/deb-changelog.py NOTES VERSION MAINTAINER
The entry's paragraphs and list items become the changelog's lines; its date
becomes the trailer's. Ends with status 1 when NOTES has no entry for
VERSION."""

import sys
import textwrap
import xml.etree.ElementTree as ET
from datetime import datetime, timezone


def main() -> int:
    notes, version, maintainer = sys.argv[1:4]
    release = ET.parse(notes).getroot().find(f"release[@version='{version}']")
    if release is None:
        print(f"deb-changelog.py: {notes} has no notes for {version}", file=sys.stderr)
        return 1
    lines = []
    for element in release.iter():
        if element.tag in ("p", "li"):
            text = " ".join("".join(element.itertext()).split())
            lines.append(textwrap.fill(text, 78, initial_indent="  * ",
                                       subsequent_indent="    "))
    when = datetime.strptime(release.get("date"), "%Y-%m-%d").replace(tzinfo=timezone.utc)
    print(f"tolvi ({version}) unstable; urgency=medium\n")
    print("\n".join(lines))
    print(f"\n -- {maintainer}  {when.strftime('%a, %d %b %Y %H:%M:%S +0000')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
