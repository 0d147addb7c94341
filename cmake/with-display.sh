#!/bin/sh
# with-display.sh PROGRAM [ARGS...]: runs a window test program. With NV_PRIVATE_DISPLAY=1 the program
# gets an X server of its own (Xvfb on a display number Xvfb picks), so that window tests can run side by
# side without taking each other's focus or pointer; otherwise it runs on the display it was given.
[ "${NV_PRIVATE_DISPLAY:-0}" = 1 ] || exec "$@"
command -v Xvfb >/dev/null 2>&1 || exec "$@"
dir=$(mktemp -d "${TMPDIR:-/tmp}/nv-display.XXXXXX") || exit 1
mkfifo "$dir/ready" || exit 1
# Xvfb writes its display number to the fifo once it accepts connections; it ends with this script.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/ready" 2>"$dir/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' INT TERM HUP
read -r number <"$dir/ready"
if [ -z "$number" ]; then
  echo "with-display.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
