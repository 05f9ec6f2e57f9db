#!/bin/sh
# Installs every package the build and the tests need (Debian 12).
set -e
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
    $(cat "$(dirname "$0")/packages.txt")
