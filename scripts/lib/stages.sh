# Sourced by the test scripts: `stage NAME COMMAND...` runs one stage and
# prints how long it took.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "test: $name"
  "$@"
  echo "test: $name took $((SECONDS - start)) s"
}
