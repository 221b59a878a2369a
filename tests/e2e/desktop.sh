#!/usr/bin/env bash
# The program among real window managers (openbox, metacity): its windows carry the icon and the
# class the menu entry names, and the About window is a fixed dialog, with no minimise or maximise
# button. What each window manager allows a window is read back with xprop.
#   desktop.sh BIN_DIR DESKTOP_ENTRY
# Exits 77 (skipped) when no X server, window manager or xprop can be had.
set -euo pipefail
bin=$(cd "$1" && pwd)
entry=$2

source "$(dirname "$0")/x-display.sh"
need_x_tools
command -v xprop >/dev/null || { echo "SKIP: xprop is not installed"; exit 77; }
managers=()
for wm in openbox metacity; do command -v "$wm" >/dev/null && managers+=("$wm"); done
[ ${#managers[@]} -gt 0 ] || { echo "SKIP: neither openbox nor metacity is installed"; exit 77; }
begin_session

app="$work/app"
mkdir -p "$app" "$work/runtime"
chmod 700 "$work/runtime"
cp "$bin/corvana" "$bin/readme.txt" "$app/"
"$bin/corvana-cli" --db "$app/Corvana.mdb" init >/dev/null
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -p "$HOME"
unset QT_QPA_PLATFORM

# Without a display (over ssh, from a console): help and version still answer, and a start says
# why it cannot show a window, where the toolkit alone would abort with a core dump.
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY "$app/corvana" "$@"; }
no_display --help | grep -q -- '--db <FILE>' || fail "corvana --help without a display shows no help"
[ "$(no_display --version)" = "Corvana 0.80" ] || fail "corvana --version without a display"
# The toolkit's own one-dash options are not taken for bundled -h or -v.
for args in "--db $app/Corvana.mdb" "-reverse" "-stylesheet /dev/null"; do
    status=0
    # shellcheck disable=SC2086
    no_display $args >"$work/no-display.out" 2>"$work/no-display.err" || status=$?
    [ "$status" -eq 1 ] && grep -q "There is no display" "$work/no-display.err" ||
        fail "corvana $args without a display ended with $status: $(cat "$work/no-display.out" "$work/no-display.err")"
done

# A database argument that names a folder is not called missing, with advice to make it there.
for case in "$work|is not a file" "$work/none.mdb|does not exist; make it with"; do
    status=0
    QT_QPA_PLATFORM=offscreen "$app/corvana" --db "${case%%|*}" >/dev/null 2>"$work/db-arg.err" ||
        status=$?
    [ "$status" -eq 2 ] && grep -q "${case#*|}" "$work/db-arg.err" ||
        fail "corvana --db ${case%%|*} ended with $status: $(cat "$work/db-arg.err")"
done

wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wm_class" ] || fail "the desktop entry names no StartupWMClass"

start_display
main="Corvana for KORU v0.80"
for wm in "${managers[@]}"; do
    # The window manager before may leave its mark on the root window: without this the wait
    # below could take it for the new one's.
    xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null || true
    # The display may not yet have let go of the one before, which ended a moment ago: a plain
    # start would find the screen still managed and give up.
    "$wm" --replace >"$work/$wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 600); do  # a minute: on a busy machine a window manager can be slow to start
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        fail "$wm did not start: $(cat "$work/$wm.log")"
    (cd "$app" && ./corvana 2>>"$work/stderr") &
    app_pid=$!

    id=$(window "$main")
    class=$(xprop -id "$id" WM_CLASS)
    [[ $class == *"\"$wm_class\""* ]] ||
        fail "$wm: the window's class ($class) is not the menu entry's StartupWMClass $wm_class"
    icon=$(xprop -id "$id" -len 16 -notype _NET_WM_ICON)
    [[ $icon == "_NET_WM_ICON = "* ]] || fail "$wm: the main window has no icon: $icon"
    echo "$wm: main window $class, _NET_WM_ICON set"

    keys "$main" alt+h a
    about=$(window "About Corvana")
    # The window manager sets the allowed actions once it has taken the window in.
    allowed=""
    for _ in $(seq 300); do
        allowed=$(xprop -id "$about" _NET_WM_ALLOWED_ACTIONS)
        [[ $allowed != *"no such atom"* ]] && break
        sleep 0.1
    done
    [[ $allowed != *"no such atom"* ]] || fail "$wm never said what the About window allows"
    echo "$wm: About window $allowed"
    # openbox by its own rule never lets a program take minimise or close from a dialog.
    refused="MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE"
    [ "$wm" = openbox ] || refused="$refused MINIMIZE CLOSE"
    for action in $refused; do
        [[ $allowed != *"_NET_WM_ACTION_$action"* ]] ||
            fail "$wm: the About window can still be told to $action: $allowed"
    done
    keys "About Corvana" Return
    gone "About Corvana"

    keys "$main" alt+f x
    for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    wait "$app_pid" || fail "$wm: the program ended with an error"
    app_pid=""
    kill "$wm_pid"
    wait "$wm_pid" 2>/dev/null || true
done
echo "desktop passed under ${managers[*]}: class and icon, About a fixed dialog"
