#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (only what is missing),
# then fetches the pinned npm tarballs. Safe to run again. Extra Debian
# package names given as arguments are installed too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential clang lld cmake ninja-build pkg-config nodejs npm
  libgtest-dev libgmock-dev libbenchmark-dev
  libxapian-dev libflatbuffers-dev flatbuffers-compiler
  libhowardhinnant-date-dev tzdata libutf8proc-dev nlohmann-json3-dev libfmt-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  # npm may come with a nodejs that is not Debian's; a working command is enough.
  if [[ $p == npm ]] && command -v npm >/dev/null; then continue; fi
  if [[ $p == nodejs ]] && command -v node >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

"$root/scripts/fetch-deps.sh"
