# The programs the benchmarks run, found in a build folder; sourced by bench/*/run.

# The program: src/startup/obrin-demo, or src/lib/obrin-demo in older trees.
program_in() {
  local candidate
  for candidate in "$1/src/startup/obrin-demo" "$1/src/lib/obrin-demo"; do
    [ -x "$candidate" ] && { echo "$candidate"; return 0; }
  done
  echo "no obrin-demo in $1/src/startup or $1/src/lib: build it first (see bench/README.md)" >&2
  return 1
}

# The engine's floor (bench/bare.c).
bare_in() {
  [ -x "$1/bench/obrin-bench-bare" ] && { echo "$1/bench/obrin-bench-bare"; return 0; }
  echo "no $1/bench/obrin-bench-bare: build it first (target obrin-bench-bare), or pass --no-bare" >&2
  return 1
}
