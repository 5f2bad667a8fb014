# Sourced by the build and test scripts. `phase NAME COMMAND...` runs the command; when
# PP_PHASE_LOG names a file, it also appends "NAME WALL USER SYS" (seconds, children included)
# to it, which scripts/measure-build reads.
phase() {
  local name=$1
  shift
  if [ -z "${PP_PHASE_LOG:-}" ]; then
    "$@"
    return
  fi
  local TIMEFORMAT="$name %R %U %S"
  # bash's `time` reports on the group's stderr (the log); the command keeps the real stderr.
  { time "$@" 2>&3; } 3>&2 2>>"$PP_PHASE_LOG"
}
