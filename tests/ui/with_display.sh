#!/usr/bin/env bash
# Runs a window test in a display of its own: a private Xvfb server (1280 x
# 1024, 24 bits) when Xvfb is there, so that tests never pop up on a desktop
# and run side by side; otherwise the display there is.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "with_display.sh: neither Xvfb nor a display" >&2
        exit 1
    fi
    exec "$@"
fi
dir=$(mktemp -d)
# -displayfd picks a free display number and writes it once the server listens.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 200); do
    [ -s "$dir/display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        cat "$dir/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
