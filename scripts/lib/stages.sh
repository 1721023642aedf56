# Sourced by the test scripts: `stage NAME COMMAND...` runs one stage and
# prints how long it took.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "test: $name"
  "$@"
  echo "test: $name took $((SECONDS - start)) s"
}

# `stage_beside NAME COMMAND...` starts a stage that runs beside the ones that
# follow, at a lower priority: it takes the cores they leave idle (the test
# runs wait on sockets and child processes much of the time) and gives them
# back when they compile. `stage_collect NAME` waits for it and shows its
# output and time; its failure fails the caller. One such stage at a time per
# name; a caller that ends early ends the stages it started.
declare -A beside_pids beside_logs beside_starts
stage_beside() {
  local name=$1
  shift
  beside_logs[$name]=$(mktemp)
  beside_starts[$name]=$SECONDS
  echo "test: $name (beside the next stages)"
  # The stage notes its own time: it may end long before it is collected.
  # Its own session gets a scheduler group of its own where the kernel groups
  # tasks by session, so the group is niced too: nice alone would only rank
  # the stage's tasks among themselves, and it would take half the machine.
  setsid -w nice -n 10 bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null
    start=$SECONDS; "$@"; status=$?
    echo "$((SECONDS - start))" >"$0.took"; exit "$status"' "${beside_logs[$name]}" "$@" \
    >"${beside_logs[$name]}" 2>&1 </dev/null &
  beside_pids[$name]=$!
  trap stop_stages_beside EXIT
}

stage_collect() {
  local name=$1 status=0
  wait "${beside_pids[$name]}" || status=$?
  unset "beside_pids[$name]"
  cat "${beside_logs[$name]}"
  echo "test: $name took $(cat "${beside_logs[$name]}.took" 2>/dev/null || echo '?') s" \
    "(beside other stages; collected $((SECONDS - beside_starts[$name])) s after its start)"
  rm -f "${beside_logs[$name]}" "${beside_logs[$name]}.took"
  return "$status"
}

stop_stages_beside() {
  local pid
  for pid in "${beside_pids[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
}
