#!/bin/sh
# Starts and stops the private X server that the window tests run on.
#   xvfb_fixture.sh start DIR   starts Xvfb, writes its display (":N") to DIR/display
#   xvfb_fixture.sh stop DIR    stops it again, by its PID in DIR/pid
# With "start DIR 16" it also starts a 16-bit server, written to DIR/display16.
set -eu
action=$1
dir=$2

# Stops the servers whose PIDs are in the files given, waiting at most 5 s before killing them.
stop_servers() {
  pids=""
  for file in "$@"; do
    [ -f "$file" ] || continue
    pids="$pids $(cat "$file")"
    rm -f "$file"
  done
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086  # one word per PID
  kill $pids 2>/dev/null || true
  for _ in $(seq 50); do
    alive=""
    for pid in $pids; do
      if kill -0 "$pid" 2>/dev/null; then alive="$alive $pid"; fi
    done
    [ -n "$alive" ] || return 0
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -9 $alive 2>/dev/null || true
}

# Starts a server of depth $1, its files named after $2; waits at most 10 s until it is up.
start_server() {
  depth=$1
  name=$2
  rm -f "$dir/$name" "$dir/$name.number"
  # -displayfd: the server picks a free display number itself and writes it once it accepts
  # connections, so no guessed number can collide with another server. -noreset: by default an
  # X server resets when its last client leaves, and a client connecting just then is refused.
  setsid Xvfb -displayfd 3 -screen 0 "1024x768x$depth" -nolisten tcp -noreset \
    3>"$dir/$name.number" \
    </dev/null >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/$name.pid"
  for _ in $(seq 100); do
    if [ -s "$dir/$name.number" ]; then
      echo ":$(tr -d '\n' <"$dir/$name.number")" >"$dir/$name"
      echo "Xvfb $(cat "$dir/$name") (depth $depth, pid $(cat "$dir/$name.pid"))"
      return 0
    fi
    if ! kill -0 "$(cat "$dir/$name.pid")" 2>/dev/null; then
      echo "Xvfb (depth $depth) exited at start:" >&2
      cat "$dir/$name.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "Xvfb (depth $depth) did not come up within 10 s" >&2
  stop_servers "$dir/$name.pid"
  return 1
}

case $action in
  start)
    mkdir -p "$dir"
    # A server left over from an interrupted run goes first.
    stop_servers "$dir/display.pid" "$dir/display16.pid"
    start_server 24 display
    if [ "${3:-}" = 16 ]; then start_server 16 display16; fi
    ;;
  stop)
    stop_servers "$dir/display.pid" "$dir/display16.pid"
    rm -f "$dir/display" "$dir/display16"
    ;;
  *)
    echo "usage: $0 start|stop DIR [16]" >&2
    exit 2
    ;;
esac
