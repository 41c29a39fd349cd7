#!/usr/bin/env bash
# Builds the two Debian packages, mirurin and mirurin-headless, in build-package/ (release,
# stripped, Depends computed from the binaries). Install them with
#   sudo apt install ./build-package/mirurin_*.deb ./build-package/mirurin-headless_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh dpkg-dev file
scripts/build.sh build-package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr
cd build-package
cpack -G DEB
ls -1 ./*.deb
