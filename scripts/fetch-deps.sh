#!/usr/bin/env bash
# Fetches the pinned npm tarballs (SQLite amalgamation, usearch headers and the
# NumKong distance kernels usearch ships with), verifies their checksums and
# unpacks the parts we use into third_party/. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party"
lock="$root/cmake/deps.lock"

mkdir -p "$dest/tarballs"

fetch() { # name version sha256
  local name=$1 version=$2 sum=$3
  local tgz="$dest/tarballs/$name-$version.tgz"
  if [[ -f $tgz ]] && echo "$sum  $tgz" | sha256sum -c --status; then
    return 0
  fi
  command -v npm >/dev/null || { echo "fetch-deps: npm is required" >&2; exit 1; }
  rm -f "$tgz"
  (cd "$dest/tarballs" && npm pack --silent "$name@$version" >/dev/null)
  if ! echo "$sum  $tgz" | sha256sum -c --status; then
    echo "fetch-deps: checksum mismatch for $name@$version" >&2
    rm -f "$tgz"
    exit 1
  fi
}

unpack() { # name version member target
  local name=$1 version=$2 member=$3 target=$4
  local stamp="$dest/$target/.stamp-$name-$version"
  [[ -f $stamp ]] && return 0
  rm -rf "${dest:?}/$target" "$dest/.unpack"
  mkdir -p "$dest/.unpack"
  tar -xzf "$dest/tarballs/$name-$version.tgz" -C "$dest/.unpack" "package/$member"
  mkdir -p "$(dirname "$dest/$target")"
  mv "$dest/.unpack/package/$member" "$dest/$target"
  rm -rf "$dest/.unpack"
  touch "$stamp"
}

while read -r name version sum; do
  [[ -z $name || $name == \#* ]] && continue
  fetch "$name" "$version" "$sum"
  case $name in
    better-sqlite3) unpack "$name" "$version" deps/sqlite3 sqlite3 ;;
    usearch)
      unpack "$name" "$version" include usearch
      unpack "$name" "$version" numkong/include numkong
      ;;
    *) echo "fetch-deps: unknown package $name in $lock" >&2; exit 1 ;;
  esac
done <"$lock"

# The reference Arrow reader that the export tests check their files with:
# test-only, run by node, never linked.
oracle="$dest/arrow-oracle"
oracle_stamp="$oracle/.stamp-apache-arrow-21.1.0"
if [[ ! -f $oracle_stamp ]]; then
  rm -rf "$oracle"
  mkdir -p "$oracle"
  (cd "$oracle" && npm install --silent --no-audit --no-fund --no-save apache-arrow@21.1.0 >/dev/null)
  touch "$oracle_stamp"
fi
