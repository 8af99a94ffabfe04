#!/usr/bin/env bash
# Authenticode signing as scripts/windows-package.sh does it, with a throw-away CA and code
# signing certificate made here: a signed copy of a built executable verifies against that CA,
# a copy with one byte changed does not, the password shows up in no output and no file is left
# behind, and the packaged installer and the zip's executables come out signed.
# Usage: signing_test.sh path/to/build-windows
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/windows-sign.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
verify() { osslsigncode verify -in "$1" -CAfile "$work/ca.pem" >"$work/verify.log" 2>&1; }

password=$(openssl rand -hex 16)
export DROVANTA_TEST_PASSWORD=$password
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Drovanta Throw-away Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=Drovanta Throw-away Test Signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile signer.ext -out signer.pem 2>/dev/null
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
  -passout env:DROVANTA_TEST_PASSWORD
rm -f ca.key signer.key

export DROVANTA_SIGN_PKCS12=$work/signer.p12 DROVANTA_SIGN_PASSWORD=$password
unset DROVANTA_SIGN_TIMESTAMP_URL
mkdir -p "$work/tmp" "$work/files"
cp "$build/drovanta-manifest.exe" "$work/files/signed.exe"

# The signing function, as the package script calls it.
TMPDIR=$work/tmp drovanta_sign "$work/files/signed.exe" >"$work/sign.out" 2>&1 ||
  fail "signing failed: $(cat "$work/sign.out")"
verify "$work/files/signed.exe" || fail "the signed copy does not verify: $(cat "$work/verify.log")"
grep -q "Message digest algorithm *: SHA256" "$work/verify.log" || fail "not signed with SHA-256"
[[ -z $(ls -A "$work/tmp") ]] || fail "signing left files behind: $(ls -A "$work/tmp")"
[[ -z $(ls -A "$work/files" | grep -vx signed.exe) ]] || fail "signing left files beside the executable"
grep -qF "$password" "$work/sign.out" && fail "the password appeared in the signing output"

# One byte changed in the signed code.
cp "$work/files/signed.exe" "$work/tampered.exe"
python3 - "$work/tampered.exe" <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[len(data) // 2] ^= 0x01
open(path, "wb").write(data)
EOF
verify "$work/tampered.exe" && fail "a changed copy still verifies"

# The wrong password signs nothing and leaves the file as it was.
cp "$build/drovanta-manifest.exe" "$work/files/wrong.exe"
if DROVANTA_SIGN_PASSWORD=wrong drovanta_sign "$work/files/wrong.exe" >/dev/null 2>&1; then
  fail "signing with a wrong password succeeded"
fi
cmp -s "$work/files/wrong.exe" "$build/drovanta-manifest.exe" || fail "a failed signing changed the file"

# The package: installer and both executables in the zip signed, the build's own left unsigned.
DROVANTA_PACKAGE_NO_BUILD=1 DROVANTA_WINDOWS_BUILD_DIR=$build DROVANTA_DIST_DIR=$work/dist \
  DROVANTA_PACKAGE_TEST_BUILD=1 "$root/scripts/windows-package.sh" >"$work/package.out" 2>&1 ||
  fail "packaging with a certificate failed: $(cat "$work/package.out")"
grep -qF "$password" "$work/package.out" && fail "the password appeared in the packaging output"
for setup in "$work"/dist/DrovantaLauncher-Setup-*.exe; do
  verify "$setup" || fail "the installer does not verify: $(cat "$work/verify.log")"
done
mkdir -p "$work/unzipped"
for archive in "$work"/dist/DrovantaLauncher-*-portable.zip "$work"/dist/DrovantaManifestTool-*.zip; do
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$archive" "$work/unzipped"
done
for exe in drovanta-launcher.exe drovanta-manifest.exe; do
  verify "$work/unzipped/$exe" || fail "$exe in the zip does not verify: $(cat "$work/verify.log")"
  verify "$build/$exe" && fail "the build's own $exe was signed"
done
# makensis signs the uninstaller it writes through the same function.
grep -q "^signed " <(grep -vE "^signed (drovanta-launcher|drovanta-manifest|DrovantaLauncher-Setup-.*)\.exe$" "$work/package.out") ||
  fail "the uninstaller was not signed: $(cat "$work/package.out")"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "ok: signed, verified, tampering refused"
