#!/usr/bin/env bash
# Installs what building and testing need, only when something is missing:
# Debian packages (after one apt-get update) and the npm packages of the
# local service and the Node-based tests, from their lockfiles. Safe to run
# again; quick when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

packages=(
  cmake ninja-build g++ pkg-config clang-format git ccache
  libcurl4-openssl-dev nlohmann-json3-dev libsecret-1-dev libutf8proc-dev
  libjpeg62-turbo-dev libspng-dev zlib1g-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus dbus-daemon dbus-bin gnome-keyring tmux openssl
  dpkg-dev file lintian groff-base man-db
  clang-19 libclang-rt-19-dev clang-tidy-22 llvm-19 lld
  nodejs
)

ensure_packages "${packages[@]}"
if ! command -v npm >/dev/null; then
  apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

# npm packages: installed once per package.json and lockfile into a folder
# outside the clone (KELVRA_NPM_CACHE_DIR), which the clone's node_modules
# links to: a fresh clone needs no install of its own.
npm_cache=${KELVRA_NPM_CACHE_DIR:-/var/cache/kelvra/npm}
mkdir -p "$npm_cache"
install_npm() {
  local dir=$1 key store
  key=$(cat "$dir/package.json" "$dir/package-lock.json" | sha256sum | cut -c1-16)
  store=$npm_cache/$(basename "$dir")-$key
  (
    flock 9
    if [ ! -f "$store/.complete" ]; then
      echo "setup: npm ci for $dir"
      rm -rf "$store"
      mkdir -p "$store"
      cp "$dir/package.json" "$dir/package-lock.json" "$store/"
      (cd "$store" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
      touch "$store/.complete"
    fi
  ) 9>"$npm_cache/.lock"
  if [ "$(readlink "$dir/node_modules")" != "$store/node_modules" ]; then
    rm -rf "$dir/node_modules"
    ln -s "$store/node_modules" "$dir/node_modules"
  fi
}
install_npm localservice
install_npm tests/conformance
install_npm tests/vendor_types
