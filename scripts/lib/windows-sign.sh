#!/usr/bin/env bash
# Authenticode signing of a Windows executable in place with osslsigncode (SHA-256), with the
# certificate the environment names:
#   DROVANTA_SIGN_PKCS12          the PKCS#12 file (certificate, its chain and the private key)
#   DROVANTA_SIGN_PASSWORD        its password (may be empty)
#   DROVANTA_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server (optional)
# Sourced, it defines drovanta_signing_configured and drovanta_sign FILE; run, it signs its
# argument (makensis runs it so on the uninstaller it writes).

drovanta_signing_configured() {
  [[ -n ${DROVANTA_SIGN_PKCS12:-} ]]
}

drovanta_sign() {
  local file=$1
  if ! drovanta_signing_configured; then
    echo "windows-sign: DROVANTA_SIGN_PKCS12 is not set" >&2
    return 1
  fi
  if [[ ! -r $DROVANTA_SIGN_PKCS12 ]]; then
    echo "windows-sign: cannot read the certificate $DROVANTA_SIGN_PKCS12" >&2
    return 1
  fi
  # The password goes through a file only this user can read, never on a command line.
  local pass_file signed status=0
  pass_file=$(umask 077 && mktemp)
  printf '%s' "${DROVANTA_SIGN_PASSWORD:-}" >"$pass_file"
  signed="$file.signing"
  local args=(sign -pkcs12 "$DROVANTA_SIGN_PKCS12" -readpass "$pass_file" -h sha256
              -n "Drovanta Launcher" -in "$file" -out "$signed")
  if [[ -n ${DROVANTA_SIGN_TIMESTAMP_URL:-} ]]; then
    args+=(-ts "$DROVANTA_SIGN_TIMESTAMP_URL")
  fi
  osslsigncode "${args[@]}" >"$signed.log" 2>&1 || status=$?
  rm -f "$pass_file"
  if [[ $status -ne 0 ]]; then
    echo "windows-sign: signing $file failed:" >&2
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    return 1
  fi
  rm -f "$signed.log"
  mv -f "$signed" "$file"
  echo "signed $(basename "$file")" >&2
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  [[ $# -eq 1 ]] || { echo "usage: $0 FILE" >&2; exit 2; }
  drovanta_sign "$1"
fi
