# Shared by the test scripts; source it with `. path/to/script_lib.sh`.

# A tool the script needs is missing: 77 (ctest shows the test as skipped),
# except under CI (CI=true), which installs every tool, so there it fails.
missing_tool() {
  echo "$0: $1 is not installed${2:+ ($2)}" >&2
  if [ "${CI:-}" = true ]; then
    exit 1
  fi
  exit 77
}

# Runs a gtest binary ("$@") and fails unless at least one test ran and
# passed: a filter or mode that matches nothing, or tests that all skip,
# would otherwise pass with nothing checked.
run_gtest() {
  _log=$(mktemp "${TMPDIR:-/tmp}/kelvra-gtest.XXXXXX")
  "$@" >"$_log" 2>&1
  _rc=$?
  cat "$_log"
  if [ $_rc -eq 0 ] && ! grep -q '^\[       OK \]' "$_log"; then
    echo "$0: no test ran in: $*" >&2
    _rc=1
  fi
  rm -f "$_log"
  return $_rc
}

# Prints one value of a build settings file (the one the build wrote, so a
# build with overridden settings is checked against its own values):
# build_setting FILE NAME.
build_setting() {
  node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))[process.argv[2]]))' "$1" "$2"
}
