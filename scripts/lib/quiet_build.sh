# Sourced by scripts/test, scripts/demo and scripts/bench: builds with one progress line and
# shows the build's output only when it fails. Sets `build` to the build directory.
# Usage: quiet_build [--sanitize]
quiet_build() {
  local log started
  log=$(mktemp)
  started=$SECONDS
  printf 'build   %s ... ' "$([[ "${1:-}" == "--sanitize" ]] && echo 'sanitize (ASan + UBSan)' || echo release)"
  if ! build=$("$root/scripts/build" "$@" 2>"$log" | tail -n 1); then
    echo "FAILED"
    # The compiler's and make's messages, without the progress lines.
    grep -v -E '^\[ *[0-9]+%\] (Building|Linking|Built target|Generating)' "$log" || true
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  echo "ok in $((SECONDS - started)) s ($build)"
}
