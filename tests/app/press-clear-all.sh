#!/bin/sh
# Drives the real program on the X server of xvfb-run as a user would: the clear-data
# button in the header, the first menu entry, the confirmation, and the notice's
# button. Exits with the program's exit code (124 when it did not end by itself).
#   press-clear-all.sh PROGRAM
program=$1
"$program" > "$HOME/app.log" 2>&1 &
pid=$!
wid=
for _ in $(seq 1 300); do
    wid=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -n 1)
    [ -n "$wid" ] && grep -q "sqlite数据库地址" "$HOME/app.log" && break
    sleep 0.1
done
[ -n "$wid" ] || { echo "no window"; kill "$pid"; exit 125; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The header's buttons sit at its right end: settings, then 10 px, then clear data
# (40 px each, 16 px margin, 60 px high).
xdotool mousemove $((X + WIDTH - 86)) $((Y + 30)) click 1
sleep 0.5
xdotool key Down Return
# Enter answers the confirmation, then (once the clearing has ended) the notice.
for _ in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    xdotool key Return
    sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid"
    exit 124
fi
wait "$pid"
