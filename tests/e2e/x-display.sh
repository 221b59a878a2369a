# Shared by the walkthroughs: a private X display and real key presses to named windows.
# Source it, call need_x_tools before making anything, then begin_session, then start_display.
# need_x_tools and start_display exit 77 (skipped) when no X server can be had.
# WALKTHROUGH_SCREEN sets the display's size (default 1024x768x24).
xvfb_pid=""
app_pid=""  # the program under test, once the caller starts it

need_x_tools() {
    for tool in Xvfb xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is not installed, so there is no X display for the walkthrough"
            exit 77
        fi
    done
}

# A scratch folder $work, removed at the end together with the program and the display.
begin_session() {
    work=$(mktemp -d)
    trap end_session EXIT
}
end_session() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    # Waited for: a server still shutting down when the next walkthrough's starts on the number
    # it gave up could remove the new server's socket with its own.
    [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
    rm -rf "$work"
}
# Ends the walkthrough as failed, with what the program said on $work/stderr.
fail() {
    echo "FAIL: $*"
    [ -s "$work/stderr" ] && { echo "--- program's standard error:"; cat "$work/stderr"; }
    exit 1
}

start_display() {
    # The server picks a free display number itself and tells it: two suites at once on one
    # machine cannot both take the first number that looked free. Without -noreset it starts
    # afresh each time its last client leaves (the check below is one), and a window manager
    # that connects just then is turned away.
    Xvfb -displayfd 3 -screen 0 "${WALKTHROUGH_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
        3>"$work/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "SKIP: Xvfb did not start"; exit 77; }
    export DISPLAY=":$(head -1 "$work/display")"
    for _ in $(seq 50); do
        xdotool getmouselocation >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdotool getmouselocation >/dev/null 2>&1 || { echo "SKIP: Xvfb did not start"; exit 77; }
}

# Waits for a visible window whose title matches, focuses it and prints its id.
window() {
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1) && [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || fail "no window titled \"$1\""
    xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
    sleep 0.2
    echo "$id"
}
gone() {
    for _ in $(seq 100); do
        [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    fail "window \"$1\" is still open"
}
keys() {  # keys WINDOW_TITLE KEY...: real key presses, to that window once it has the focus
    window "$1" >/dev/null
    shift
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.3
    done
}
# With a folder for pictures (and ImageMagick), the active window is kept as $shots/NAME.png.
shot() {
    [ -n "$shots" ] && command -v import >/dev/null || return 0
    local id
    id=$(xdotool getwindowfocus 2>/dev/null) || return 0
    [ -n "$id" ] && timeout 10 import -window "$id" "$shots/$1.png" || true
}
