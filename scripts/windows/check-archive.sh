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
# Only Windows' own libraries: nothing the archive would have to carry. The
# import table names the DLLs mapped at start; the import data (.idata) also
# holds the names of the delay-loaded ones, mapped on their first call.
exe=$dir/kelvra.exe
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | sort -f)
x86_64-w64-mingw32-objcopy -O binary --only-section=.idata "$exe" "$dir/idata"
all=$(tr '\0' '\n' <"$dir/idata" | grep -ai '^[[:alnum:]_-]*\.dll$' | sort -fu)
delayed=$(grep -vixF "$imports" <<<"$all" || true)
echo "archive: $(stat -c %s "$archive") bytes; kelvra.exe $(stat -c %s "$exe") bytes," \
  "imports: ${imports//$'\n'/ }; on first use: ${delayed//$'\n'/ }"
for dll in $all; do
  case ${dll,,} in
    advapi32.dll | bcrypt.dll | crypt32.dll | kernel32.dll | msvcrt.dll | normaliz.dll | \
      secur32.dll | shell32.dll | user32.dll | ws2_32.dll | iphlpapi.dll | winmm.dll) ;;
    *)
      echo "archive: kelvra.exe needs $dll, which Windows does not ship" >&2
      exit 1
      ;;
  esac
done
# The network's DLLs cost a start-up most commands never need.
for dll in $imports; do
  case ${dll,,} in
    bcrypt.dll | crypt32.dll | normaliz.dll | ws2_32.dll)
      echo "archive: kelvra.exe maps $dll at start; it belongs with the delay-loaded ones" >&2
      exit 1
      ;;
  esac
done
