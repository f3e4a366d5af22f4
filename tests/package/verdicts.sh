# What the package checks print, sourced: a skip (exit 77, which ctest
# counts as skipped), a failure (exit 1) and a check that held.
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
ok() {
  echo "ok   $*"
}
