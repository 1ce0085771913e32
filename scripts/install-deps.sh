#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
set -euo pipefail
# cmake, ninja-build, g++: the build (the presets use Ninja; the sanitizer
#   runtimes come with g++); ccache: the package's build takes the plain
#   build's objects (scripts/build-flags.sh).
# strace: the kill sweeps kill a command at each of its write-related system
#   calls with its fault injection (tests/register/kill_sweep_test.cpp).
# clang, libclang-rt-dev: the fuzz targets (libFuzzer and its sanitizer
#   runtimes come with the clang runtime package).
# libgtest-dev: GoogleTest for every test (its GMock part is not used).
# nlohmann-json3-dev: the simulator's scenarios and the run record.
# python3-jsonschema: the tests validate every run record against its schema
#   with this independent validator (run as /usr/bin/python3).
# qt6-base-dev: the settings store (Qt Core).
# libasound2-dev: the tone output; the tests route ALSA through its built-in
#   file and null devices, so no plugin package is needed.
# qt6-webengine-dev, qt6-qpa-plugins, libx11-dev: the desktop program (Qt
#   Widgets, the browser view, the X11 platform plugin, the keyboard's lock
#   state).
# xvfb, xauth, fonts-dejavu-core: the window tests run in a private X server
#   with fonts to draw with (xauth for xvfb-run, should one use it).
# poppler-utils: the PDF tests read the printed and exported protocols back
#   (pdfinfo for the pages, pdftotext for the text).
# libxlsxwriter-dev: lumbra-cli archive export --xlsx (the workbook writer);
#   python3-openpyxl: the export tests read the workbooks back with this
#   independent reader (run as /usr/bin/python3).
# libsqlite3-dev, libpq-dev: the protocol register's two engines, through
#   their own client libraries (of libpq only the header: the register loads
#   the library when it opens a register on a server).
# libssl-dev: libcrypto's SHA-256, the digest of every protocol the register
#   indexes and of the run records' protocols and traces.
# postgresql: the register tests start a private PostgreSQL server of their
#   own (initdb and pg_ctl, on a Unix socket in a temporary folder).
# locales, libc-l10n: the Russian locale the window tests generate and the
#   system's error texts in Russian.
# qt6-translations-l10n: Qt's own dialogs (open, save, print, page set-up,
#   preview) in the user's language; the window tests check them in Russian.
# git: the source revision that --version prints (a tree without git history
#   says so instead).
# dpkg-dev: dpkg-shlibdeps, which finds the package's dependencies from the
#   programs, and dpkg-buildflags, the distribution's hardening flags
#   (scripts/package.sh).
# lintian, desktop-file-utils, appstream: the package's checks (lintian on
#   the .deb, desktop-file-validate on the desktop entry, appstreamcli on the
#   metainfo); man-db: the manual pages' check that they are found.
packages=(
    cmake ninja-build g++ ccache
    strace
    clang libclang-rt-dev
    libgtest-dev
    nlohmann-json3-dev
    python3-jsonschema
    qt6-base-dev
    libasound2-dev
    qt6-webengine-dev qt6-qpa-plugins libx11-dev
    xvfb xauth fonts-dejavu-core
    poppler-utils
    libsqlite3-dev libpq-dev postgresql
    libssl-dev
    libxlsxwriter-dev python3-openpyxl
    locales libc-l10n qt6-translations-l10n
    git
    dpkg-dev
    lintian desktop-file-utils appstream man-db
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
