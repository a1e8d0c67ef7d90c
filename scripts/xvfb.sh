# Sourced by run.sh and test.sh: starts a private Xvfb when no display is set
# and stops it when the calling script exits. Arguments are passed to Xvfb.
# -displayfd lets the server take the first free display number itself and
# say which once it accepts connections; -noreset keeps it from resetting
# when its last client leaves, which drops a client connecting just then.
start_private_xvfb() {
  if [ -n "${DISPLAY:-}" ]; then return 0; fi
  local ready n
  ready="$(mktemp -u)"
  mkfifo "$ready"
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp "$@" 3>"$ready" >/dev/null 2>&1 &
  VELN_XVFB_PID=$!
  n=""
  read -r -t 20 n <"$ready" || true
  rm -f "$ready"
  if [ -z "$n" ]; then
    kill "$VELN_XVFB_PID" 2>/dev/null || true
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
  trap 'kill $VELN_XVFB_PID 2>/dev/null || true' EXIT
}
