#!/bin/sh
# Installs every Debian package the project needs. Safe to run again; never asks.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache pkg-config
juce-modules-source
libboost-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
libfreetype-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
libasound2-dev libcurl4-gnutls-dev
xvfb xauth x11-apps netpbm xdotool
ardour lilv-utils jalv jackd2 libjack-jackd2-dev jack-capture lintian dpkg-dev fakeroot help2man
clang libclang-rt-14-dev llvm-14 lld clang-22 libclang-rt-22-dev
util-linux procps iproute2 python3
fonts-texgyre
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
