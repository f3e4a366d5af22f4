# What the whole-run benchmarks share, sourced with the script's own
# arguments: the strux to time (the build directory is the first argument,
# default build), one CPU to pin every timed command to, and a scratch
# directory, current from here on and removed at the end.
#
# Sets: here (bench/), root, build, strux, cpu, pin (the taskset prefix),
# scratch. Environment: CPU (default the last one this script may use).

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
[[ $build = /* ]] || build=$PWD/$build
strux=$build/strux

if [[ ! -x $strux ]]; then
  echo "no $strux: build first (cmake -S . -B build -G Ninja && cmake --build build)" >&2
  exit 1
fi

# Pins to one CPU and moves to the scratch directory; after the tools are
# there (taskset among them).
start_on_one_cpu() {
  cpu=${CPU:-$(taskset -pc $$ | awk -F': ' '{ n = split($2, r, /[,-]/); print r[n] }')}
  pin=(taskset -c "$cpu")
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cd "$scratch"
}
