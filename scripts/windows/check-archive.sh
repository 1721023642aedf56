#!/usr/bin/env bash
# Unpacks the Windows release archive from build folder $1 into a fresh
# folder and checks what it holds: kelvra.exe, which starts under Wine and
# names its version, and the README.
set -euo pipefail
build=$1
version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' build-settings.json)
archive=$build/kelvra-$version-windows-x86_64.zip
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unzip -q "$archive" -d "$dir"
listing=$(cd "$dir" && find . -type f | sort | tr '\n' ' ')
if [ "$listing" != "./README.md ./kelvra.exe " ]; then
  echo "archive: unexpected contents: $listing" >&2
  exit 1
fi
got=$(wine "$dir/kelvra.exe" --version)
if [ "$got" != "kelvra version $version" ]; then
  echo "archive: kelvra.exe --version printed: $got" >&2
  exit 1
fi
# Only Windows' own libraries: nothing the archive would have to carry.
imports=$(x86_64-w64-mingw32-objdump -p "$dir/kelvra.exe" | sed -n 's/^\tDLL Name: //p' | sort -f | tr '\n' ' ')
echo "archive: $(stat -c %s "$archive") bytes; kelvra.exe $(stat -c %s "$dir/kelvra.exe") bytes, imports: $imports"
for dll in $imports; do
  case ${dll,,} in
    advapi32.dll | bcrypt.dll | crypt32.dll | kernel32.dll | msvcrt.dll | normaliz.dll | \
      secur32.dll | shell32.dll | user32.dll | ws2_32.dll | iphlpapi.dll | winmm.dll) ;;
    *)
      echo "archive: kelvra.exe needs $dll, which Windows does not ship" >&2
      exit 1
      ;;
  esac
done
