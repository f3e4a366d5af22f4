# The definitions the whole-run counts share, sourced: define N writes dN.ddf
# in the current directory, N fields as bench/compare.sh makes them (field i
# a character field of 10 + i % 40, or a numeric field of 12 with 2
# decimals).
define() {
  local n=$1 i
  for ((i = 1; i <= n; i++)); do
    if ((i % 2)); then
      printf 'F%05d#c#%d\n' "$i" $((10 + i % 40))
    else
      printf 'F%05d#n#12#2\n' "$i"
    fi
  done >"d$n.ddf"
}
