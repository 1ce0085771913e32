#!/usr/bin/env bash
# Builds the Debian package from scratch (preset "package": the three
# programs for /usr with the distribution's hardening flags, no tests),
# installs it with apt, checks the installed programs and files, runs lintian
# on it, removes it again and checks that no file of it is left. Installing
# needs root (or sudo). Prints the package's size and its dependencies.
#
# The package is built with the distribution's hardening flags and, like the
# default preset, with warnings as errors.
#
# Usage: scripts/package.sh          (JOBS: parallel build jobs, default nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
jobs=${JOBS:-$(nproc)}
step_start=$(date +%s)
step() {
    echo "--- package: $* ($(($(date +%s) - step_start)) s since the last step)"
    step_start=$(date +%s)
}

step "build"
rm -rf build/package
# The distribution's hardening flags; after scripts/test.sh the compiler
# cache holds every object already (scripts/build-flags.sh).
source scripts/build-flags.sh
env "${hardened[@]}" cmake --preset package "${scratch_configure[@]}" "${cached_configure[@]}" \
    >/dev/null
cmake --build --preset package -j "$jobs"
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build/package/lumbra_*.deb)
echo "package: $deb"
echo "package size: $(($(stat -c %s "$deb") / 1024)) KiB, installed size:" \
    "$(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

step "install"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=1
user=lumbra-ci
made_user=0
work=$(mktemp -d)
cleanup() {
    status=$?
    if [ -n "${sim:-}" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -rf "$work"
    if [ "$installed" -eq 1 ]; then
        "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq lumbra >/dev/null || true
    fi
    if [ "$made_user" -eq 1 ]; then
        "${sudo_cmd[@]}" userdel -r "$user" 2>/dev/null || echo "package: cannot remove the user $user"
    fi
    exit "$status"
}
trap cleanup EXIT

step "the installed programs"
[ "$(command -v lumbra)" = /usr/bin/lumbra ]
env -u DISPLAY -u WAYLAND_DISPLAY lumbra --version | tee "$work/version"
grep -q '^lumbra [0-9]' "$work/version"
grep -q '^source revision ' "$work/version"
for program in lumbra-cli lumbra-sim; do
    "$program" --help >"$work/help"
    head -n 3 "$work/help"
done
lumbra-cli --version
lumbra-sim --version

step "desktop entry, metainfo, icons, manual pages, schema"
desktop-file-validate /usr/share/applications/org.lumbra.lumbra.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.lumbra.lumbra.metainfo.xml
for size in 16 22 24 32 48 64 128 256; do
    file=/usr/share/icons/hicolor/${size}x${size}/apps/lumbra.png
    python3 - "$file" "$size" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n", sys.argv[1] + ": no PNG"
w, h = struct.unpack(">II", data[16:24])
assert (w, h) == (int(sys.argv[2]),) * 2, f"{sys.argv[1]}: {w}x{h}"
PY
done
for page in lumbra lumbra-cli lumbra-sim; do
    man -w "$page" >/dev/null
done
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' /usr/share/lumbra/run_record.schema.json

step "a whole run as the normal user $user"
if ! id "$user" >/dev/null 2>&1; then
    "${sudo_cmd[@]}" useradd --create-home --shell /bin/bash "$user"
    made_user=1
fi
home=$(getent passwd "$user" | cut -d: -f6)
chmod 0755 "$work"
# setpriv changes the user and then becomes the program, so as root $sim
# below is the simulator itself; under sudo it is sudo, which passes the
# signal of the kill below on to the simulator.
as_user=("${sudo_cmd[@]}" setpriv --reuid="$user" --regid="$user" --init-groups
         env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8)
as_user() { "${as_user[@]}" "$@"; }
as_user rm -rf "$home/.local/share/lumbra" "$home/.config/Lumbra"
"${as_user[@]}" lumbra-sim --address 1 >"$work/sim.out" &
sim=$!
for _ in $(seq 100); do
    [ "$(wc -l <"$work/sim.out")" -ge 2 ] && break
    sleep 0.1
done
hm21=$(awk '$1 == "HM21" {print $2}' "$work/sim.out")
rg40=$(awk '$1 == "RG40" {print $2}' "$work/sim.out")
[ -n "$hm21" ] && [ -n "$rg40" ]
as_user lumbra-cli ports "$hm21" "$rg40"
as_user lumbra-cli run --hm21 "$hm21" --rg40 "$rg40" --net 1 --serial 1024 \
    --surname "Иванов" --countdown-seconds 3 </dev/null >"$work/run.out"
tail -n 3 "$work/run.out"
# The installed program's module directory is the user's data folder.
as_user test -s "$home/.local/share/lumbra/TempReport.tmp"
as_user python3 -I -c 'import json, sys, jsonschema
jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])))' \
    "$home/.local/share/lumbra/TempReport.json" /usr/share/lumbra/run_record.schema.json
[ ! -e /usr/bin/TempReport.tmp ]
# The installed window program turns that protocol into a PDF without a
# display.
as_user lumbra --export-pdf "$home/.local/share/lumbra/TempReport.tmp" "$home/protocol.pdf"
as_user head -c 5 "$home/protocol.pdf" | grep -q '^%PDF-'
as_user rm -f "$home/protocol.pdf"
# The register of the installed program: the protocol filed into the user's
# archive, found, corrected and its history shown.
saved=$(as_user lumbra-cli archive save "$home/.local/share/lumbra/TempReport.tmp" --mode otk)
echo "filed: $saved"
as_user lumbra-cli archive find --serial 1024 | grep -qF "$saved"
as_user lumbra-cli edit "$saved" --surname "Петров"
as_user lumbra-cli archive history "$saved" | grep -q 'Иванов.*Петров'
as_user test -s "$home/.local/share/lumbra/register.sqlite3"
kill "$sim"
wait "$sim" 2>/dev/null || true
sim=

step "lintian"
lintian --fail-on error --display-info "$deb" >"$work/lintian" || {
    cat "$work/lintian"
    echo "package: lintian reports errors"
    exit 1
}
cat "$work/lintian"
echo "lintian: $(grep -c '^[EWIP]:' "$work/lintian" || true) findings"

step "remove"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq lumbra >/dev/null
installed=0
left=0
while read -r entry; do
    path=${entry#.}
    path=${path%/}
    [ -z "$path" ] && continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        # A folder may stay when another package owns it too.
        dpkg -S "$path" >/dev/null 2>&1 && continue
    fi
    if [ -e "$path" ] || [ -L "$path" ]; then
        echo "left behind: $path"
        left=1
    fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
[ "$left" -eq 0 ]
step "done"
echo "package: built, installed, checked and removed without a trace"
