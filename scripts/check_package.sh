#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it: its contents,
# its control fields, lintian, the man page through groff and man, and the
# installed program run from an extracted copy. Also checks the plain
# `cmake --install` layout. Usage: check_package.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
version=$(sed -n 's/^KELVRA_VERSION:STRING=//p' "$build/CMakeCache.txt")
deb=$build/kelvra_${version}_amd64.deb

fail() {
  echo "package: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

rm -f "$deb"
(cd "$build" && cpack -G DEB >"$scratch/cpack.out" 2>&1) || { cat "$scratch/cpack.out" >&2; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"

# Contents: exactly these files, nothing else.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/contents"
sort >"$scratch/expected" <<'EOF'
./usr/bin/kelvra
./usr/share/bash-completion/completions/kelvra
./usr/share/doc/kelvra/README.md
./usr/share/doc/kelvra/changelog.gz
./usr/share/doc/kelvra/copyright
./usr/share/fish/vendor_completions.d/kelvra.fish
./usr/share/man/man1/kelvra.1.gz
./usr/share/zsh/vendor-completions/_kelvra
EOF
diff -u "$scratch/expected" "$scratch/contents" || fail "unexpected contents"

# The libraries loaded on first use are not mapped at start-up, so the
# package has to name them itself.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libcurl4 libsecret-1-0 libjpeg62-turbo libspng0 libc6 libstdc++6; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
linked=$(readelf -d "$build/src/kelvra" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for loaded in libcurl libsecret libjpeg libspng libz; do
  [[ " $linked" != *" $loaded."* ]] || fail "$loaded is mapped at every start: $linked"
done

dpkg-deb -I "$deb"
echo "package: lintian"
lintian --fail-on error --allow-root "$deb" || fail "lintian reports errors"

# Installed into a scratch root.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
out=$("$root/usr/bin/kelvra" --version)
[ "$out" = "kelvra version $version" ] || fail "--version printed: $out"
"$root/usr/bin/kelvra" completion bash >"$scratch/completion.bash"
cmp -s "$scratch/completion.bash" "$root/usr/share/bash-completion/completions/kelvra" ||
  fail "the installed bash completion differs from \`kelvra completion bash\`"
grep -q '^complete -F _kelvra_complete kelvra$' "$scratch/completion.bash" ||
  fail "\`kelvra completion bash\` registers no completion"

page=$root/usr/share/man/man1/kelvra.1.gz
warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns about the man page: $warnings"
MANWIDTH=80 man --warnings -l "$page" >"$scratch/man.txt" 2>"$scratch/man.err" || fail "man -l failed"
[ ! -s "$scratch/man.err" ] || fail "man -l warns: $(cat "$scratch/man.err")"
grep -q '^KELVRA(1)' "$scratch/man.txt" || fail "man -l rendered no page"

# The plain install keeps the man page uncompressed and adds no Debian files.
DESTDIR=$scratch/plain cmake --install "$build" --prefix /opt/kelvra >/dev/null
(cd "$scratch/plain" && find . -type f | sort) >"$scratch/plain.list"
diff -u - "$scratch/plain.list" <<'EOF' || fail "unexpected cmake --install layout"
./opt/kelvra/bin/kelvra
./opt/kelvra/share/bash-completion/completions/kelvra
./opt/kelvra/share/doc/kelvra/README.md
./opt/kelvra/share/fish/vendor_completions.d/kelvra.fish
./opt/kelvra/share/man/man1/kelvra.1
./opt/kelvra/share/zsh/vendor-completions/_kelvra
EOF

echo "package: $(basename "$deb") checked, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
