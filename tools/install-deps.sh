#!/usr/bin/env bash
# Installs the Debian packages given as arguments that are not installed yet,
# with sudo when not run as root. Does nothing when all are present.
set -euo pipefail

missing=()
for package in "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
echo "Installing missing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture, such as libgtest-dev:i386, need that
# architecture enabled first; the update below then fetches its lists.
for package in "${missing[@]}"; do
  architecture=${package#*:}
  [[ "$architecture" == "$package" ]] && continue
  dpkg --print-foreign-architectures | grep -qx "$architecture" ||
    "${sudo_cmd[@]}" dpkg --add-architecture "$architecture"
done
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
