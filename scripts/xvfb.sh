# Sourced by run.sh and test.sh: starts a private Xvfb when no display is set
# and stops it when the calling script exits. Arguments are passed to Xvfb.
start_private_xvfb() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp "$@" >/dev/null 2>&1 &
      VELN_XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
      done
      trap 'kill $VELN_XVFB_PID 2>/dev/null || true' EXIT
      return 0
    fi
  done
  echo "No free display number for Xvfb" >&2
  return 1
}
