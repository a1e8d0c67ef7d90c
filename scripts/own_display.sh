#!/usr/bin/env bash
# Runs one program (a test) under an Xvfb of its own and stops the server
# when the program ends: the ctest command of every test. Windows of tests
# running side by side then never meet: one test's pointer grab, warp or
# focus cannot reach another test's window, whatever order and number of
# jobs ctest picks. A display already set is ignored for the same reason.
#   scripts/own_display.sh PROGRAM [ARGS...]
set -uo pipefail
unset DISPLAY
source "$(dirname "$0")/xvfb.sh"
start_private_xvfb || exit 1
"$@" &
child=$!
# ctest stops a test that runs past its time limit with a signal: pass it on
# to the program and still stop the server on the way out.
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
while :; do
  wait "$child"
  status=$?
  kill -0 "$child" 2>/dev/null || break
done
# Reaped here, so that the server is gone (and its display number free)
# when ctest sees the test end.
kill "$VELN_XVFB_PID" 2>/dev/null
wait "$VELN_XVFB_PID" 2>/dev/null
exit "$status"
