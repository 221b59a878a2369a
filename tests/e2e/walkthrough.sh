#!/usr/bin/env bash
# A user's whole day in the real program: a private X display, the keyboard's access keys, and
# checks on the database and the files the program wrote.
#   walkthrough.sh BIN_DIR GEN_LOG [SHOTS_DIR]
# WALKTHROUGH_SCREEN sets the display's size (default 1024x768x24).
# Exits 77 (skipped) when no X server can be had.
set -euo pipefail
bin=$(cd "$1" && pwd)
gen_log=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shots=${3:-}

source "$(dirname "$0")/x-display.sh"
need_x_tools
begin_session

# The program's own folder: the program, a fresh database and a log to count.
app="$work/app"
mkdir -p "$app" "$work/runtime"
chmod 700 "$work/runtime"
cp "$bin/corvana" "$bin/readme.txt" "$app/"
"$bin/corvana-cli" --db "$app/Corvana.mdb" init >/dev/null
"$gen_log" "$app/mail.log" 20000 --addresses 400 --start-month 9 --months 3 --seed 11
cp "$app/Corvana.mdb" "$work/reference.mdb"
"$bin/corvana-cli" --db "$work/reference.mdb" process "$app/mail.log" >/dev/null

start_display

export XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM
cd "$app"
# Qt's warnings go to standard error, wherever else this Qt would send them; any text there
# fails the walkthrough at its end.
QT_FORCE_STDERR_LOGGING=1 ./corvana 2>"$work/stderr" &
app_pid=$!


main="Corvana for KORU v0.80"
window "$main" >/dev/null

# Process the log: Process, Start, wait for the end, Quit.
keys "$main" alt+p
keys "Process Log File" alt+s
for _ in $(seq 100); do
    [ "$("$bin/corvana-cli" --db Corvana.mdb report total-in 2>/dev/null | wc -l)" -gt 2 ] && break
    sleep 0.2
done
sleep 0.5
shot process
keys "Process Log File" alt+q
gone "Process Log File"

sqlite_counts() { "$bin/corvana-cli" --db "$1" activity | awk '{ print $1, $2, $3 }'; }
[ "$(sqlite_counts Corvana.mdb)" = "$(sqlite_counts "$work/reference.mdb")" ] ||
    fail "the months after the window's run differ from the command line's"

# The four lists, each saved under its preset name and compared with the command line's file.
n=0
for kind in latest-in latest-out total-in total-out; do
    n=$((n + 1))
    keys "$main" alt+v "$n"
    [ "$kind" = total-in ] && shot main
    keys "$main" alt+s
    keys "Save Report" Return
    gone "Save Report"
    case $kind in
        latest-in) name=LatestIn.txt ;; latest-out) name=LateOut.txt ;;
        total-in) name=TotalIn.txt ;; total-out) name=TotalOut.txt ;;
    esac
    for _ in $(seq 50); do [ -s "$name" ] && break; sleep 0.1; done
    [ -s "$name" ] || fail "Save wrote no $name"
    "$bin/corvana-cli" --db Corvana.mdb report "$kind" -o "$work/$name"
    cmp -s "$name" "$work/$name" || fail "$name differs from corvana-cli report $kind -o"
done

# The chart: open, resize, Close.
keys "$main" alt+v m
chart=$(window "Corvana Activity by Month")
xdotool windowsize "$chart" 620 460
sleep 0.5
shot chart
keys "Corvana Activity by Month" alt+c
gone "Corvana Activity by Month"

# Edit > Usage, then Done (the default button).
keys "$main" alt+e u
window "Corvana for KORU Edit" >/dev/null
shot edit
keys "Corvana for KORU Edit" Return
gone "Corvana for KORU Edit"

# Edit > Restart, answered No: nothing changes.
before=$("$bin/corvana-cli" --db Corvana.mdb report total-in)
keys "$main" alt+e r
keys "Restart Corvana" alt+n
gone "Restart Corvana"
[ "$("$bin/corvana-cli" --db Corvana.mdb report total-in)" = "$before" ] || fail "Restart answered No changed the counts"

# Edit > Activity, the Usage grid: a count typed into a cell while Restart (from the command
# line) takes the row away is refused with a message, and the grid is read anew.
keys "$main" alt+e a
keys "Corvana for KORU Edit" alt+u Tab Tab Tab Right 7
"$bin/corvana-cli" --db Corvana.mdb restart --yes >/dev/null
xdotool key Return  # to the open cell, as it is: focusing the window anew would end the edit
window "^Error$" >/dev/null
shot refused
keys "^Error$" Return
gone "^Error$"
keys "Corvana for KORU Edit" alt+d
gone "Corvana for KORU Edit"

# Help > About, then OK.
keys "$main" alt+h a
window "About Corvana" >/dev/null
shot about
keys "About Corvana" Return
gone "About Corvana"

# File > Exit ends the program.
keys "$main" alt+f x
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "File > Exit did not end the program"; fi
wait "$app_pid" || fail "the program ended with an error"
app_pid=""

if [ -s "$work/stderr" ]; then
    fail "the program printed warnings"
fi

# Started with a database that is not there, the program says so in a window as well as on
# standard error, and ends with status 2 once the message is closed.
./corvana --db "$work/none.mdb" 2>"$work/stderr" &
app_pid=$!
keys "Corvana" Return
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" = 2 ] || fail "a missing --db database ended the program with status $status, not 2"
grep -q "none.mdb\" does not exist" "$work/stderr" || fail "no word of the missing database"
echo "walkthrough passed: process, four lists saved, chart, edit, an edit refused, restart (No)," \
    "about, exit, a missing database named"
