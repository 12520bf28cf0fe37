#!/bin/sh
# Installs the 32-bit wine that runs the deliverables (Debian 12, as root):
# wine32 from the i386 architecture, and qemu-user from bookworm-backports,
# whose static qemu-i386 runs wine's i386 loader fast enough (bookworm's own
# 7.2 spends about a minute per wine start). Backports' qemu-user-static is
# only a transitional package that pulls in qemu-user-binfmt, which would
# register machine-wide binfmt entries; the tests register theirs in a
# namespace of their own, so it is not installed. The backports suite is
# added from the mirror the machine already uses, for this package only, and
# its sources entry is removed again.
set -eu

mirror_of_bookworm() {
    # deb822 sources: the URIs of the stanza whose Suites hold "bookworm".
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk '
            /^[ \t]*$/ { if (uris != "" && main) found = uris; uris = ""; main = 0; next }
            tolower($1) == "uris:" { uris = $2 }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == "bookworm") main = 1 }
            END { if (uris != "" && main) found = uris; if (found != "") print found }
        ' "$file"
    done
    # one-line sources: "deb [options] URI bookworm components".
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk '$1 == "deb" { sub(/\[[^]]*\]/, ""); if ($3 == "bookworm") { print $2 } }' "$file"
    done
}

mirror=$(mirror_of_bookworm | head -n 1)
if [ -z "$mirror" ]; then
    echo "install_wine32: no bookworm entry in the apt sources to take the mirror from" >&2
    exit 1
fi

backports=/etc/apt/sources.list.d/branchbench-backports.sources
cleanup() {
    rm -f "$backports"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

dpkg --add-architecture i386
cat >"$backports" <<SOURCES
Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends wine32:i386
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -t bookworm-backports qemu-user
