#!/usr/bin/env bash
# Prints the time that a build of this source stands for, in seconds since 1970, for
# SOURCE_DATE_EPOCH: the one already set in the environment if any, else the time of the commit
# that is checked out, else (a source tarball without .git) the time of its newest file, which in
# a tarball made by `git archive` is the commit's time too. Build folders (build*/) do not count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)

if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    printf '%s\n' "$SOURCE_DATE_EPOCH"
    exit
fi

# Only a repository of this source itself counts, not one that a tarball was unpacked inside.
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    git -C "$root" log -1 --format=%ct
    exit
fi

newest=$(find "$root" -mindepth 1 \( -name .git -o -path "$root/build*" \) -prune \
    -o -type f -printf '%T@\n' | sort -n | tail -n 1)
[ -n "$newest" ] || { echo "no source files under $root" >&2; exit 1; }
printf '%s\n' "${newest%%.*}"
