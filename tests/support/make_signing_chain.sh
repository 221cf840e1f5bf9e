#!/usr/bin/env bash
# Makes a throwaway certificate chain with the shape of Apple's Developer ID
# chain, for tests of signing and verification:
#   root.pem             a self-signed root ("Test Root CA")
#   developer-id-ca.pem  "Developer ID Certification Authority", carrying the
#                        Developer ID intermediate marker 1.2.840.113635.100.6.2.6
#   application.{pem,key}  "Developer ID Application: Test Developer (TEAMID)",
#                        OU = TEAMID, marker 1.2.840.113635.100.6.1.13 critical
#   installer.{pem,key}    "Developer ID Installer: ..." with 1.2.840.113635.100.6.1.14
#   application-ec.{pem,key}  the application identity on a P-256 key
#   tsa.{pem,key}        a time-stamping authority under the same root
#   application.p12, application-legacy.p12 (RC2/3DES), installer.p12,
#   application-ec.p12   password "secret", each with its chain
# Usage: make_signing_chain.sh OUTPUT_DIRECTORY [TEAMID]
set -euo pipefail
out=$1
team=${2:-TEAM123456}
mkdir -p "$out"
cd "$out"

cat > openssl.cnf <<CNF
[req]
distinguished_name = dn
[dn]
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
1.2.840.113635.100.6.2.6 = ASN1:NULL
[application]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
1.2.840.113635.100.6.1.13 = critical, ASN1:NULL
[installer]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, 1.2.840.113635.100.4.13
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
1.2.840.113635.100.6.1.14 = critical, ASN1:NULL
[tsa]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

quiet() { "$@" 2>/dev/null; }

quiet openssl req -x509 -new -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 \
  -subj "/CN=Test Root CA/O=Test Authority/C=US" -config openssl.cnf -extensions root

issue() { # name subject extensions key-options...
  local name=$1 subject=$2 extensions=$3
  shift 3
  quiet openssl req -new "$@" -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject" -config openssl.cnf
  quiet openssl x509 -req -in "$name.csr" -CA "$signer.pem" -CAkey "$signer.key" -CAcreateserial \
    -out "$name.pem" -days 825 -extfile openssl.cnf -extensions "$extensions"
  rm -f "$name.csr"
}

signer=root
issue developer-id-ca "/CN=Developer ID Certification Authority/OU=Test Certification Authority/O=Test Authority/C=US" \
  intermediate -newkey rsa:2048
issue tsa "/CN=Test Timestamp Authority/O=Test Authority/C=US" tsa -newkey rsa:2048
signer=developer-id-ca
issue application "/UID=$team/CN=Developer ID Application: Test Developer ($team)/OU=$team/O=Test Developer/C=US" \
  application -newkey rsa:2048
issue installer "/UID=$team/CN=Developer ID Installer: Test Developer ($team)/OU=$team/O=Test Developer/C=US" \
  installer -newkey rsa:2048
issue application-ec "/UID=$team/CN=Developer ID Application: Test Developer ($team)/OU=$team/O=Test Developer/C=US" \
  application -newkey ec -pkeyopt ec_paramgen_curve:P-256

cat developer-id-ca.pem root.pem > chain.pem
for name in application installer application-ec; do
  openssl pkcs12 -export -inkey "$name.key" -in "$name.pem" -certfile chain.pem \
    -name "$name" -passout pass:secret -out "$name.p12"
done
openssl pkcs12 -export -legacy -inkey application.key -in application.pem -certfile chain.pem \
  -name application -passout pass:secret -out application-legacy.p12
