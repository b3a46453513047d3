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

# ccache: paths below the checkout are hashed relative to it, so every clone
# of the project (CI clones it afresh) shares one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
