# Fetches Debian source packages through an apt configuration of its own, for the build scripts
# that build a library from Debian's sources (build-windows.sh, build-juce8.sh). Sourced, not run.
#
# The caller sets, before calling these functions:
#   apt   the folder of that configuration: its one deb-src entry, its own index and cache
#   deps  the folder under which sources are downloaded (downloads/) and unpacked (src/)
#   suite the Debian release whose sources are read (bookworm, trixie)
# The machine's apt sources, index and cache stay as they are, and no root is needed.

sourcesRead=false

# A deb-src entry for $suite that copies the machine's own 'deb' entry for Debian bookworm (its
# URI and its signing key), in the same format as that entry. Debian's archive keyring holds the
# keys of the releases around bookworm too, so that key checks the other suite's index as well.
debian_source_entry() {
    local entry
    entry=$(awk -v suite="$suite" '
        function emit() {
            if (deb && bookworm && uri != "") {
                print "Types: deb-src\nURIs: " uri "\nSuites: " suite "\nComponents: main"
                if (key != "") print "Signed-By: " key
                found = 1
                exit
            }
        }
        /^[[:space:]]*$/ { emit(); deb = bookworm = 0; uri = key = "" }
        /^Types:/     { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
        /^URIs:/      { uri = $2 }
        /^Suites:/    { for (i = 2; i <= NF; i++) if ($i == "bookworm") bookworm = 1 }
        /^Signed-By:/ { key = $2 }
        END           { if (!found) emit() }
    ' /etc/apt/sources.list.d/*.sources 2>/dev/null)
    if [ -n "$entry" ]; then
        printf '%s\n' "$entry"
        return
    fi
    entry=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n -E "s/^deb[[:space:]]+((\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+)bookworm[[:space:]].*/deb-src \1$suite main/p" |
        head -n 1)
    [ -n "$entry" ] || { echo "no Debian bookworm entry in the apt sources" >&2; exit 1; }
    printf '%s\n' "$entry"
}

# apt with a configuration of its own in $apt: that one deb-src entry, and its own index and
# cache. The machine's trusted keys still check what is read. apt downloads as the user who runs
# the script, as its own download user could not write into the build folder.
private_apt() {
    apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources" \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" \
        -o APT::Sandbox::User="$(id -un)" "$@"
}

# Writes the entry above into $apt and reads its index.
read_debian_sources() {
    local entry list
    entry=$(debian_source_entry)
    case "$entry" in
        Types:*) list=$apt/sources/$suite-src.sources ;;
        *)       list=$apt/sources/$suite-src.list ;;
    esac
    rm -rf "$apt/sources"
    mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache"
    printf '%s\n' "$entry" >"$list"
    log "reading the $suite source index"
    private_apt update
    sourcesRead=true
}

# Unpacks a source package of $suite (the orig tarball with Debian's patch series, which carries
# the security fixes) into $deps/src/<name>. Each fetch starts from an empty download folder, so
# only files that apt has just checked against the signed index are used; dpkg-source checks
# them once more against the .dsc. (It cannot check the maintainer's signature without Debian's
# keyring, and warns so; the archive's signature is apt's to check.)
fetch_source() {
    local package=$1 name=$2
    local downloads=$deps/downloads/$package dsc
    if [ -d "$deps/src/$name" ]; then
        return
    fi
    $sourcesRead || read_debian_sources
    rm -rf "$downloads"
    mkdir -p "$downloads" "$deps/src"
    log "fetching $package"
    (cd "$downloads" && private_apt source --download-only "$package/$suite")
    dsc=$(ls "$downloads"/*.dsc)
    rm -rf "$deps/src/$name.tmp"
    dpkg-source -x "$dsc" "$deps/src/$name.tmp"
    mv "$deps/src/$name.tmp" "$deps/src/$name"
}
