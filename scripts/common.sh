# Shared by scripts/run and scripts/test.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Runs scripts/setup when a package of scripts/packages is missing.
ensure_setup() {
  local p
  for p in $(grep -v '^\s*#' "$root/scripts/packages"); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      "$root/scripts/setup"
      return
    fi
  done
}

build_jobs() {
  nproc 2>/dev/null || echo 2
}
