#!/usr/bin/env bash
# Installs what building and testing need, only when something is missing:
# Debian packages (after one apt-get update) and the local service's npm
# packages from its lockfile. Safe to run again; quick when nothing is missing.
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
  clang-19 libclang-rt-19-dev clang-tidy-22 llvm-19
  nodejs
)

ensure_packages "${packages[@]}"
if ! command -v npm >/dev/null; then
  apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

# npm packages: reinstall only when the lockfile changed since the last install.
install_npm() {
  local dir=$1
  local stamp="$dir/node_modules/.installed-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$dir/package-lock.json" "$stamp"
  fi
}
install_npm localservice
install_npm tests/conformance
install_npm tests/vendor_types
