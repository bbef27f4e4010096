#!/bin/bash
# Checks tools/wine-run when the Wine session fails under a program: Wine then ends the program
# with exit code 0 or 1 and no word of why, a result that must never count as the program's.
# Also that a server which Wine started by itself, and which ends with its last program, is not
# taken for the session's.
#   wine_run_test.sh WINE_RUN PROGRAM.exe WORK_DIR
# PROGRAM.exe is a test program of this build; it is run with a filter and repeated, so that
# it runs for about two seconds. The session is a prefix of its own in WORK_DIR, so that ending
# it disturbs no other test.
set -u
wine_run=$1
program=$2
work=$3
prefix=$work/wineprefix
readonly Repeats=80
readonly Args=(--gtest_filter='Rotation*' "--gtest_repeat=$Repeats")
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

mkdir -p "$work"
# The session's windows go to an Xvfb of the test's own, as the end-to-end suite's do: a display
# that outlives any server, so that only the server itself tells whether the session lives.
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" \
  </dev/null >/dev/null 2>&1 &
xvfb=$!
for ((waited = 0; waited < 200; waited++)); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; kill "$xvfb"; exit 1; }
ZELTORIN_WINE_DISPLAY=:$(tr -d '\n' <"$work/display")
export ZELTORIN_WINE_DISPLAY
trap '"$wine_run" --prefix "$prefix" --stop; kill "$xvfb"' EXIT
"$wine_run" --prefix "$prefix" --stop  # a session of an earlier run would hold another display
"$wine_run" --prefix "$prefix" --start --persist 30 || { echo "no Wine session"; exit 1; }

# of_prefix PID: PID is a live process of this prefix (a finished Wine process may linger as a
# zombie, with no environment).
of_prefix() {
  tr '\0' '\n' 2>/dev/null <"/proc/$1/environ" | grep -qxF "WINEPREFIX=$prefix"
}

# end_session_under_program TIMES: ends the session's server (as wineserver -k does) once the
# program has run a moment, TIMES times, each time in the run that follows.
end_session_under_program() {
  local name pid candidate seen=
  name=$(basename "$program")
  for ((n = 0; n < $1; n++)); do
    for ((waited = 0; waited < 600; waited++)); do
      pid=
      for candidate in $(pgrep -x "${name:0:15}"); do
        [ "$candidate" != "$seen" ] && of_prefix "$candidate" && { pid=$candidate; break; }
      done
      [ -n "$pid" ] && break
      sleep 0.05
    done
    [ -n "$pid" ] || return 1
    seen=$pid
    sleep 0.3
    WINEPREFIX=$prefix wineserver -k
  done
}

# run_case NAME ENDINGS EXPECTED_STATUS EXPECTED_NOTE...
run_case() {
  local name=$1 endings=$2 expected=$3
  shift 3
  end_session_under_program "$endings" &
  local killer=$!
  "$wine_run" --prefix "$prefix" "$program" "${Args[@]}" >"$work/out" 2>"$work/err"
  local status=$?
  wait "$killer" || fail "$name: the program never showed up to have its session ended"
  [ "$status" -eq "$expected" ] || fail "$name: exit code $status, not $expected"
  local note
  for note in "$@"; do
    grep -qF "$note" "$work/err" || fail "$name: stderr does not say '$note': $(cat "$work/err")"
  done
  echo "$name: exit code $status; $(wc -l <"$work/err") line(s) on stderr"
}

# Ended once: the run is said and made again, and the second, whole run is the one that counts.
run_case "ended once" 1 0 "ended while" "running it once more in a new session"
passes=$(sed -n '/^Running main()/h; /^Running main()/!H; ${x; p}' "$work/out" | grep -c '^\[  PASSED  \]')
[ "$passes" -eq "$Repeats" ] || fail "ended once: the last run shows $passes of $Repeats passes"
[ "$(grep -c 'ended while' "$work/err")" -eq 1 ] || fail "ended once: said more than once"

# Ended twice: a failure, never the 0 that Wine hands back.
run_case "ended twice" 2 125 "running it once more" "ended again" "counted as failed"

# A server that Wine started by itself for a program (Debian gives it -p0) ends the moment its
# last program does, under whatever program comes next: it is not taken for the session's.
WINEPREFIX=$prefix wineserver -k
sleep 3 | WINEPREFIX=$prefix WINEDEBUG=-all wine rundll32.exe msvcrt.dll,getchar \
  >/dev/null 2>&1 &
client=$!
for ((waited = 0; waited < 200; waited++)); do
  pgrep -a '^wineserver' | grep -q ' -p0 *$' && break
  sleep 0.05
done
"$wine_run" --prefix "$prefix" "$program" --gtest_list_tests >"$work/out" 2>"$work/err" ||
  fail "after a server of Wine's own: exit code $?: $(cat "$work/err")"
grep -q '^RandomSource\.' "$work/out" || fail "after a server of Wine's own: no test list"
servers=$(for pid in $(pgrep '^wineserver'); do
  of_prefix "$pid" && tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline"
  echo
done)
wait "$client"
if grep -q -- ' -p0 -p[0-9]' <<<"$servers"; then
  echo "after a server of Wine's own: the program ran on a lasting one"
else
  fail "after a server of Wine's own: the session runs on no lasting server: $servers"
fi

# A program that fails while its session stays keeps its own exit code and is not run again.
"$wine_run" --prefix "$prefix" "$prefix/drive_c/windows/system32/cmd.exe" /c "echo once& exit 3" \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 3 ] || fail "failing program: exit code $status, not 3"
grep -q 'ended' "$work/err" && fail "failing program: run again: $(cat "$work/err")"
[ "$(tr -d '\r' <"$work/out")" = once ] || fail "failing program: printed '$(cat "$work/out")'"
echo "failing program: exit code $status, run once"

[ "$failures" -eq 0 ] && echo "all passed" || echo "$failures failed"
[ "$failures" -eq 0 ]
