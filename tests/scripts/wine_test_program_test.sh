#!/usr/bin/env bash
# scripts/wine-test-program starts a program again only when it ended with an error status
# and printed nothing (Wine failed to start it); every other result is passed on as it is.
# A stand-in for wine counts its starts in a file and plays the case's outcomes in turn.
set -uo pipefail
runner="$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-test-program"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/fake-wine" <<'FAKE'
#!/usr/bin/env bash
# $1: the outcomes, one per start: "silent" (status 1, no output), "fails" (status 3 with
# output), "passes" (status 0 with output); the starts are counted in $1.count.
count=$(( $(cat "$1.count" 2>/dev/null || echo 0) + 1 ))
echo "$count" >"$1.count"
outcome="$(sed -n "${count}p" "$1")"
case "$outcome" in
  silent) exit 1 ;;
  fails) echo "[  FAILED  ] a test"; exit 3 ;;
  passes) echo "[  PASSED  ] 1 test."; exit 0 ;;
esac
exit 99
FAKE
chmod +x "$work/fake-wine"

failures=0
# name | outcomes of the starts | expected status | expected starts | what stdout shows
while IFS='|' read -r name outcomes expected_status expected_starts expected_output; do
  plan="$work/$name"
  tr ' ' '\n' <<<"$outcomes" >"$plan"
  "$runner" "$work/fake-wine" "$plan" >"$work/out" 2>"$work/err"
  status=$?
  starts="$(cat "$plan.count")"
  if [[ "$status" != "$expected_status" || "$starts" != "$expected_starts" ]] ||
     { [[ -n "$expected_output" ]] && ! grep -qF -- "$expected_output" "$work/out"; }; then
    echo "FAIL $name: status $status after $starts starts, expected $expected_status after $expected_starts"
    cat "$work/out" "$work/err"
    failures=$(( failures + 1 ))
  fi
done <<'CASES'
passes_at_once|passes|0|1|PASSED
a_failing_test_is_not_retried|fails|3|1|FAILED
a_silent_start_is_retried|silent passes|0|2|PASSED
a_failure_after_a_silent_start_stays|silent fails|3|2|FAILED
three_silent_starts_give_up|silent silent silent passes|1|3|
CASES
[[ $failures -eq 0 ]] && echo "all cases passed"
exit "$failures"
