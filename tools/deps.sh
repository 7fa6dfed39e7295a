#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the system.
set -euo pipefail
packages=(build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libjpeg62-turbo-dev libpng-dev
          libcrypt-dev libfreetype-dev fonts-liberation fonts-urw-base35 cups cups-filters poppler-utils ghostscript
          enscript groff netpbm procps dpkg-dev clang-format-14)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
