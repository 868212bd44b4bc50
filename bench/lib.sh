# Timing helpers shared by the bench scripts; sourced, not run.

# Seconds, with three decimals, that a command takes; its output is dropped.
# A command that fails ends the script.
seconds() {
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

# $1 / $2 with two decimals; "-" unless both are numbers and $2 is not 0.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b > 0) printf "%.2f", a / b; else print "-" }'
}
