#!/usr/bin/env bash
# What a new machine of this project's kind lacks of the packages that the
# make targets install, recorded in tools/image-lacks.txt for CI, which runs
# where the image's own package list may not be.
#
#   tools/image-lacks.sh update IMAGE_LIST
#       rewrites tools/image-lacks.txt: every package that installing the
#       whole of tools/debian-packages.txt brings onto the image, the
#       dependencies included, as apt works it out against the image's
#       packages (IMAGE_LIST, the image's package list: a line of kinds,
#       then lines "apt<TAB>name<TAB>version"; their status is taken from
#       this machine's dpkg database, which must hold them).
#   tools/image-lacks.sh remove
#       removes (apt-get remove, through sudo when not root) those of them
#       that are installed, so that the make targets have to install them
#       again; a package whose removal would take along one that is not in
#       the list stays.
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
lacks=$tools/image-lacks.txt
native=$(dpkg --print-architecture)

# Package names as apt and the lists write them: the native architecture's
# and "all" without a qualifier, any other with it.
unqualify() { sed -E "s/:($native|all)\$//"; }

update() {
  local image=$1
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  awk -F'\t' 'NR > 1 && $1 == "apt" { print $2 }' "$image" | unqualify | sort -u >"$work/image"
  # This machine's dpkg status, cut down to the image's packages: the state
  # apt resolves against, as on a new machine.
  awk -v native="$native" '
    NR == FNR { image[$0] = 1; next }
    {
      name = ""; arch = ""
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^Package: /) name = substr(lines[i], 10)
        if (lines[i] ~ /^Architecture: /) arch = substr(lines[i], 15)
      }
      if (arch != native && arch != "all") name = name ":" arch
      if (name in image) { print $0 "\n"; found[name] = 1 }
    }
    END { for (name in image) if (!(name in found)) print "image-lacks: not installed here, taken as missing: " name > "/dev/stderr" }
  ' "$work/image" RS= /var/lib/dpkg/status >"$work/status"
  mapfile -t packages < <("$tools/debian-packages.sh")
  apt-get install -s --no-install-recommends -o Dir::State::status="$work/status" "${packages[@]}" >"$work/simulation"
  {
    echo "# Written by tools/image-lacks.sh update: \"lacks\", the packages that the"
    echo "# make targets install on a new machine of this project's kind; \"has\","
    echo "# those of tools/debian-packages.txt that it comes with. Do not edit."
    # "Inst NAME [OLD] (NEW ...)" is an upgrade of a package the image has.
    awk '$1 == "Inst" && $3 !~ /^\[/ { print $2 }' "$work/simulation" | unqualify | sort -u | sed 's/^/lacks /'
    printf '%s\n' "${packages[@]}" | grep -xFf "$work/image" | sed 's/^/has /'
  } >"$lacks"
  echo "image-lacks: $(grep -c '^lacks ' "$lacks") packages lacking in $lacks"
}

# Names that `apt-get remove -s` of the arguments would remove, and those of
# them that apt calls essential (a protected package, such as libgcc-s1:i386,
# and those it depends on).
removed_by() {
  apt-get remove -s "$@" | awk '$1 == "Remv" { print $2 }' | unqualify
}
essential_among() {
  apt-get remove -s "$@" | awk '
    /^WARNING: The following essential packages will be removed/ { listing = 1; next }
    listing && /^  / { gsub(/\(due to [^)]*\)/, ""); for (i = 1; i <= NF; i++) print $i; next }
    listing && !/^This should NOT/ { listing = 0 }
  ' | unqualify
}

remove() {
  local -a installed=() kept=() removable=()
  local package status query
  while read -r package; do
    query=$package
    [[ "$package" == *:* ]] || query="$package:$native"
    status=$(dpkg-query -W -f='${Status}' "$query" 2>/dev/null || dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] && installed+=("$package")
  done < <(awk '$1 == "lacks" { print $2 }' "$lacks")
  # A package added to the list since the last update is not removed.
  local stale
  stale=$("$tools/debian-packages.sh" | grep -vxFf <(awk '{ print $2 }' "$lacks") | tr '\n' ' ' || true)
  [[ -z "$stale" ]] || echo "image-lacks: not in $lacks, run tools/image-lacks.sh update: $stale"

  # What apt calls essential stays (apt would refuse to remove it).
  mapfile -t kept < <(essential_among "${installed[@]}")
  for package in "${installed[@]}"; do
    printf '%s\n' "${kept[@]}" | grep -qxF "$package" || removable+=("$package")
  done
  installed=("${removable[@]}")
  [[ ${#installed[@]} -eq 0 ]] && { echo "image-lacks: nothing to remove${kept:+ but what apt protects: ${kept[*]}}"; return; }

  # Only packages of the list go: when the whole removal would take others
  # along (installed by hand and depending on ours), each package whose own
  # removal does so stays.
  if removed_by "${installed[@]}" | grep -vxFf <(printf '%s\n' "${installed[@]}") >/dev/null; then
    removable=()
    for package in "${installed[@]}"; do
      if removed_by "$package" | grep -vxFf <(printf '%s\n' "${installed[@]}") >/dev/null; then
        kept+=("$package")
      else
        removable+=("$package")
      fi
    done
    installed=("${removable[@]}")
  fi
  [[ ${#kept[@]} -eq 0 ]] || echo "image-lacks: kept, as apt protects them or others depend on them: ${kept[*]}"
  local -a sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  echo "image-lacks: removing ${#installed[@]} packages: ${installed[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${installed[@]}"
}

case "${1:-}:$#" in
  update:2) update "$2" ;;
  remove:1) remove ;;
  *) echo "usage: tools/image-lacks.sh update IMAGE_LIST | remove" >&2; exit 2 ;;
esac
