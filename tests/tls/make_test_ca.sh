#!/usr/bin/env bash
# Makes a throw-away certificate authority and two server certificates it
# signed, in DIR: good.pem (valid for 127.0.0.1 and localhost) and
# otherhost.pem (valid only for other.invalid), each with its .key; ca.pem is
# the authority, and certs/ holds it under its hash name, as a certificate
# folder (SSL_CERT_DIR) does. Usage: make_test_ca.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir/certs"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -x509 -new -key ca.key -subj "/CN=kelvra test CA" -days 2 -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

leaf() {
  local name=$1 names=$2
  key "$name.key"
  openssl req -new -key "$name.key" -subj "/CN=$name" -out "$name.csr"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$names" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
}
leaf good "IP:127.0.0.1,DNS:localhost"
leaf otherhost "DNS:other.invalid"
cp ca.pem certs/
openssl rehash certs
