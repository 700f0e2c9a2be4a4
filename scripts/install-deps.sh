#!/usr/bin/env bash
# Installs the Debian 12 packages a purpose needs, only those missing.
#   scripts/install-deps.sh build|test|package|demo|bench|screenshot
set -euo pipefail
# qt6-charts-dev: the progress window's chart; its CMake files need Qt's OpenGL ones, which
# Debian 12 keeps in libqt6opengl6-dev and does not pull in.
build=(cmake make g++ pkg-config clang-format qt6-base-dev qt6-translations-l10n libmariadb-dev libcurl4-openssl-dev
       libjpeg-dev libgif-dev libgtest-dev googletest libssl-dev qt6-charts-dev libqt6opengl6-dev)
# The Debian package (CPack): dpkg-shlibdeps finds its dependencies, file finds its programs.
package=(dpkg-dev file)
# Tests: a real MariaDB server, GoogleTest, clang with its sanitizer and fuzzer runtime,
# openssl for local TLS servers (https and MariaDB) and their certificates, what the package's
# test makes the package with, desktop-file-validate for its desktop entry, and a throwaway
# Galera cluster: the provider (galera-4), its arbitrator garbd (galera-arbitrator-4) and
# rsync for the joining node's state transfer.
test=(mariadb-server mariadb-client clang libclang-rt-14-dev openssl desktop-file-utils
      galera-4 galera-arbitrator-4 rsync "${package[@]}")
# The demo: a server, and fonts that hold Chinese characters for the window.
demo=(mariadb-server mariadb-client fonts-wqy-zenhei)
# The benchmark: a server, the fonts the operator sees (text layout is measured too), and the
# QMYSQL driver of its Qt SQL peer (whose headers come with qt6-base-dev's Sql module).
# The team's figures run on a two-node Galera cluster as the tests' (bench.sh team).
bench=(mariadb-server mariadb-client fonts-wqy-zenhei libqt6sql6-mysql valgrind linux-perf
       galera-4 galera-arbitrator-4 rsync)

want=("${build[@]}")
for purpose in "$@"; do
  case $purpose in
    build) ;;
    test) want+=("${test[@]}") ;;
    package) want+=("${package[@]}") ;;
    demo) want+=("${demo[@]}") ;;
    bench) want+=("${bench[@]}") ;;
    screenshot) want+=(xvfb xauth x11-apps imagemagick "${demo[@]}") ;;
    *) echo "unknown purpose $purpose" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# Debian's mariadb-server tries to start a system service; none is wanted or needed here.
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
