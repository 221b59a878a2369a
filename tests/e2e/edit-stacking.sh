#!/usr/bin/env bash
# Under a real window manager, the edit window that Edit > Activity opens beside the main window
# stacks as an ordinary window: a click on the main window brings the main window to the front,
# and a click on the edit window brings it back.
#   edit-stacking.sh BIN_DIR WINDOW_MANAGER
# Exits 77 (skipped) when no X server or no such window manager can be had.
set -euo pipefail
bin=$(cd "$1" && pwd)
wm=$2

source "$(dirname "$0")/x-display.sh"
need_x_tools
command -v "$wm" >/dev/null || { echo "SKIP: $wm is not installed"; exit 77; }
begin_session

app="$work/app"
mkdir -p "$app" "$work/runtime"
chmod 700 "$work/runtime"
cp "$bin/corvana" "$app/"
"$bin/corvana-cli" --db "$app/Corvana.mdb" init >/dev/null

start_display
export XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM
"$wm" >"$work/wm.log" 2>&1 &  # ends with the display
for _ in $(seq 600); do  # a minute: on a busy machine a window manager can be slow to start
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || fail "$wm did not start: $(cat "$work/wm.log")"

cd "$app"
QT_FORCE_STDERR_LOGGING=1 ./corvana 2>"$work/stderr" &
app_pid=$!

main_title="Corvana for KORU v0.80"
edit_title="Corvana for KORU Edit"
main=$(window "$main_title")
keys "$main_title" alt+e a
edit=$(window "$edit_title")

# Position in the window manager's stacking order, bottom first.
place() {
    xprop -root _NET_CLIENT_LIST_STACKING | sed 's/^[^#]*# //; s/,//g' | tr ' ' '\n' |
        grep -n -x "$(printf '0x%x' "$1")" | cut -d: -f1
}
click() {  # a click near the top left of the window's inner area
    xdotool mousemove --window "$1" 20 40 click 1
    sleep 0.5
}

xprop -id "$edit" WM_TRANSIENT_FOR | grep -q "not found" ||
    fail "the edit window is marked as belonging to another window: $(xprop -id "$edit" WM_TRANSIENT_FOR)"
xdotool windowmove "$edit" 560 380
sleep 0.5
click "$main"
[ "$(place "$main")" -gt "$(place "$edit")" ] || fail "$wm keeps the edit window above the main window"
click "$edit"
[ "$(place "$edit")" -gt "$(place "$main")" ] || fail "$wm keeps the main window above the edit window"

keys "$main_title" alt+f x
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "File > Exit did not end the program"
wait "$app_pid" || fail "the program ended with an error"
app_pid=""
[ -s "$work/stderr" ] && fail "the program printed warnings"
echo "edit window stacking under $wm: the main window and the edit window each come to the front"
