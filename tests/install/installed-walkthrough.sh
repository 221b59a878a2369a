#!/usr/bin/env bash
# The installed desktop program as a new user meets it: installed into a temporary prefix, a home
# and XDG folders of its own, started in a folder without Corvana.mdb (as a desktop launcher
# starts it). File > Open picks a log in another folder, Process and Start count it, and
# View > All Time Top 100 Receivers shows the counts, all without a "does not exist" message.
#   installed-walkthrough.sh BUILD_DIR GEN_LOG [SHOTS_DIR]
# Exits 77 (skipped) when no X server can be had.
set -euo pipefail
build=$(cd "$1" && pwd)
gen_log=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shots=${3:-}

source "$(dirname "$0")/../e2e/x-display.sh"
need_x_tools
begin_session

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cli="$prefix/bin/corvana-cli"

export HOME="$work/home" XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config"
export XDG_CACHE_HOME="$work/xdg/cache" XDG_RUNTIME_DIR="$work/xdg/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/logs"
chmod 700 "$XDG_RUNTIME_DIR"
log="$work/logs/server.log"
"$gen_log" "$log" 20000 --addresses 300 --start-month 5 --months 2 --seed 21
"$cli" --db "$work/reference.mdb" init >/dev/null
"$cli" --db "$work/reference.mdb" process "$log" >/dev/null
data="$XDG_DATA_HOME/Corvana"
db="$data/Corvana.mdb"

start_display
unset QT_QPA_PLATFORM
cd "$HOME"
"$prefix/bin/corvana" 2>"$work/stderr" &
app_pid=$!

no_error_box() {
    [ -z "$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null)" ] ||
        fail "a message box titled Error is open $1"
}
main="Corvana for KORU v0.80"
window "$main" >/dev/null

# File > Open: the log's full name typed into the dialog.
keys "$main" alt+f o
window "Select Mail Log" >/dev/null
xdotool type --delay 20 "$log"
keys "Select Mail Log" Return
gone "Select Mail Log"

# Process, Start: the counts go to the data folder's database, made on first need.
keys "$main" alt+p
keys "Process Log File" alt+s
for _ in $(seq 150); do
    [ -f "$db" ] && [ "$("$cli" --db "$db" report total-in 2>/dev/null | wc -l)" -gt 2 ] && break
    no_error_box "after Start"
    sleep 0.2
done
no_error_box "after Start"
[ -f "$db" ] || fail "Start made no Corvana.mdb in the data folder $data"
sleep 0.5
shot process
keys "Process Log File" alt+q
gone "Process Log File"
summary() { "$cli" --db "$1" activity | awk '{ print $1, $2, $3 }'; }
[ "$(summary "$db")" = "$(summary "$work/reference.mdb")" ] ||
    fail "the window's run differs from the command line's"

# View > All Time Top 100 Receivers: the session's database is the one Start counted into, so
# the list shows it at once, without asking for a database.
keys "$main" alt+v 3
window "$main" >/dev/null
no_error_box "after the report"
shot main
keys "$main" alt+s
keys "Save Report" Return
gone "Save Report"
saved="$data/TotalIn.txt"
for _ in $(seq 50); do [ -s "$saved" ] && break; sleep 0.1; done
[ -s "$saved" ] || fail "Save wrote no TotalIn.txt in the data folder"
"$cli" --db "$work/reference.mdb" report total-in -o "$work/TotalIn.txt"
cmp -s "$saved" "$work/TotalIn.txt" || fail "the report shown differs from the command line's"

keys "$main" alt+f x
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "File > Exit did not end the program"; fi
wait "$app_pid" || fail "the program ended with an error"
app_pid=""

[ -z "$(find "$prefix" "$HOME" "$work/logs" -name 'Corvana.mdb')" ] ||
    fail "a Corvana.mdb was written beside the programs, in the home folder or beside the log"
if grep -q "does not exist" "$work/stderr"; then fail "the program said a file does not exist"; fi
[ -s "$work/stderr" ] && fail "the program printed warnings"
echo "installed walkthrough passed: open, process, start and the top receivers from the data folder"
