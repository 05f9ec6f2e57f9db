#!/bin/sh
# Installs every package the build and the tests need (Debian 12).
set -e
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends \
    $(cat "$(dirname "$0")/packages.txt")
# Tests check number conversions under German and French locales.
for loc in de_DE fr_FR; do
    locale -a 2>/dev/null | grep -qi "^$loc.utf-\?8$" ||
        $SUDO localedef -i $loc -f UTF-8 $loc.UTF-8
done
