#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets: the files and where
# they go, the desktop entry and metainfo against their validators, corvana-cli counting into the
# user's data folder from any folder, the portable layout of a build tree, and the .deb's files
# and dependencies.
#   install.sh BUILD_DIR GEN_LOG
# Exits 77 (skipped) when the validators are not installed (scripts/install-test-deps).
set -euo pipefail
build=$(cd "$1" && pwd)
gen_log=$2
app_id=example.corvana.Corvana

for tool in desktop-file-validate dpkg-deb cpack; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$build/install_manifest.txt" "$work/manifest"  # what the README's uninstall step removes

# The files and their places.
expected=(
    bin/corvana bin/corvana-cli share/corvana/readme.txt
    "share/applications/$app_id.desktop"
    "share/icons/hicolor/scalable/apps/$app_id.svg"
    "share/metainfo/$app_id.metainfo.xml"
)
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
moduledir=$(sed -n 's/^CORVANA_CHART_MODULE_DIR:INTERNAL=//p' "$build/CMakeCache.txt")
expected+=("$moduledir/corvana_chart.so")  # the chart drawing, loaded for --png only
expected+=(share/man/man1/corvana.1.gz share/man/man1/corvana-cli.1.gz)
expected+=(share/bash-completion/completions/corvana-cli)
expected+=(share/doc/corvana/copyright share/doc/corvana/changelog.gz)
for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || fail "cmake --install put no $f"
done
[ -x "$prefix/bin/corvana" ] && [ -x "$prefix/bin/corvana-cli" ] || fail "the programs are not executable"
[ "$(find "$prefix" -type f | wc -l)" -eq "${#expected[@]}" ] ||
    fail "cmake --install put more than expected: $(cd "$prefix" && find . -type f | sort)"

# The desktop entry and the metainfo: valid, and pointing at what was installed.
desktop="$prefix/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $app_id.desktop"
grep -qx "Exec=corvana" "$desktop" || fail "the desktop entry does not start corvana"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry names another icon"
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "the icon is no SVG"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
        fail "appstreamcli refuses the metainfo file"
fi
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
    "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo names another desktop entry"

# A user of the installed programs: home and XDG folders of its own, a current folder elsewhere.
export HOME="$work/home" XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config"
export XDG_CACHE_HOME="$work/xdg/cache" XDG_RUNTIME_DIR="$work/xdg/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/elsewhere" "$work/logs"
chmod 700 "$XDG_RUNTIME_DIR"
"$gen_log" "$work/logs/mail.log" 5000 --addresses 80 --start-month 3 --months 2 --seed 5
"$build/bin/corvana-cli" --db "$work/reference.mdb" init >/dev/null
"$build/bin/corvana-cli" --db "$work/reference.mdb" process "$work/logs/mail.log" >/dev/null
reference=$("$build/bin/corvana-cli" --db "$work/reference.mdb" report total-in)

cd "$work/elsewhere"
"$prefix/bin/corvana-cli" process "$work/logs/mail.log" >/dev/null ||
    fail "the installed corvana-cli could not count from a folder without Corvana.mdb"
data="$XDG_DATA_HOME/Corvana/Corvana.mdb"
[ -f "$data" ] || fail "no Corvana.mdb was made in the user's data folder"
[ "$("$prefix/bin/corvana-cli" report total-in)" = "$reference" ] ||
    fail "the data folder's counts differ from a plain run's"
[ -z "$(find "$prefix" "$work/elsewhere" -name 'Corvana*')" ] ||
    fail "something was written beside the installed programs or in the current folder"

# Without XDG_DATA_HOME the data folder is under the home folder.
(unset XDG_DATA_HOME; "$prefix/bin/corvana-cli" activity >/dev/null)
# The installed program finds its chart drawing module.
"$prefix/bin/corvana-cli" activity --png "$work/chart.png" ||
    fail "the installed corvana-cli could not draw the chart"
[ "$(head -c 4 "$work/chart.png" | tail -c 3)" = PNG ] || fail "the installed chart is no PNG"
[ -f "$HOME/.local/share/Corvana/Corvana.mdb" ] || fail "no data folder under ~/.local/share"

# A data folder that cannot be made: the message names the paths tried.
touch "$work/blocked"
if out=$(XDG_DATA_HOME="$work/blocked" "$prefix/bin/corvana-cli" report total-in 2>&1); then
    fail "a report without any database succeeded"
fi
for tried in "$work/elsewhere/Corvana.mdb" "$work/blocked/Corvana/Corvana.mdb"; do
    [[ $out == *"$tried"* ]] || fail "the message does not name $tried: $out"
done

# The build tree's layout, as a portable copy: a Corvana.mdb beside the program is its data.
mkdir -p "$work/portable" "$work/elsewhere2"
cp "$build/bin/corvana-cli" "$work/portable/"
"$work/portable/corvana-cli" --db "$work/portable/Corvana.mdb" init >/dev/null
before=$(md5sum < "$data")
cd "$work/elsewhere2"
"$work/portable/corvana-cli" process "$work/logs/mail.log" >/dev/null
[ "$("$work/portable/corvana-cli" --db "$work/portable/Corvana.mdb" report total-in)" = "$reference" ] ||
    fail "the portable copy did not count into the Corvana.mdb beside it"
[ "$(md5sum < "$data")" = "$before" ] || fail "the portable copy wrote to the user's data folder"
[ ! -e "$work/elsewhere2/Corvana.mdb" ] || fail "the portable copy wrote into the current folder"
# With the chart module beside it, the copied folder draws the chart too.
cp "$build/bin/corvana_chart.so" "$work/portable/"
"$work/portable/corvana-cli" --db "$work/portable/Corvana.mdb" activity --png "$work/portable.png" ||
    fail "the portable copy could not draw the chart"
[ "$(head -c 4 "$work/portable.png" | tail -c 3)" = PNG ] || fail "the portable chart is no PNG"

# The .deb: the installed files under /usr, and only runtime packages as dependencies.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null || fail "cpack failed"
deb=$(ls "$work"/package/corvana_*.deb)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)
wanted=$(printf 'usr/%s\n' "${expected[@]}" | sort)
[ "$listed" = "$wanted" ] || fail "the .deb holds other files: $listed"
[ "$(dpkg-deb -f "$deb" Package)" = corvana ] || fail "the package is not named corvana"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6printsupport6 \
    libqt6sql6-sqlite qt6-qpa-plugins; do
    [[ ", $depends," =~ ,\ $needed[\ ,] ]] || fail "the .deb does not depend on $needed: $depends"
done
for tool in -dev cmake ninja g++ xvfb xdotool poppler desktop-file-utils; do
    [[ $depends != *"$tool"* ]] || fail "the .deb depends on a build or test tool ($tool): $depends"
done
# The package passes Debian's own checks without an error or a warning.
if command -v lintian >/dev/null; then
    findings=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
    [ -z "$findings" ] || fail "lintian finds: $findings"
fi
[[ $(dpkg-deb -f "$deb" Recommends) == *xdg-utils* ]] || fail "the .deb does not recommend xdg-utils"
[[ $(dpkg-deb -f "$deb" Recommends) == *bash-completion* ]] ||
    fail "the .deb does not recommend bash-completion"
gzip -t "$prefix/share/man/man1/corvana.1.gz" "$prefix/share/man/man1/corvana-cli.1.gz" ||
    fail "a manual page is not compressed"

# The README's uninstall step for cmake --install, as written there, leaves no file behind.
(cd "$work" && xargs -d '\n' rm -f < manifest)
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "the uninstall step left: $left"
echo "install passed: files, desktop entry, data folder, portable layout, .deb, lintian, uninstall"
