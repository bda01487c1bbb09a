#!/usr/bin/env bash
# Prints the Debian packages of the named lists in scripts/packages, one a line; of every list
# when none is named. A list is a text file of package names; '#' starts a comment.
#
# Usage: list-packages.sh [LIST...]      (LIST: build, bench, guest, reliability, windows)
set -euo pipefail
folder=$(cd "$(dirname "$0")/packages" && pwd)

files=()
if [ $# -eq 0 ]; then
    files=("$folder"/*.txt)
else
    for list in "$@"; do
        [ -f "$folder/$list.txt" ] || { echo "no package list '$list' in $folder" >&2; exit 2; }
        files+=("$folder/$list.txt")
    done
fi

sed 's/#.*//' "${files[@]}" | tr -s '[:space:]' '\n' | sed '/^$/d'
