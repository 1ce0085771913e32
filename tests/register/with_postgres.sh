#!/usr/bin/env bash
# Runs a command with a private PostgreSQL server of its own: a fresh cluster
# in a temporary folder, listening only on a Unix socket there, stopped and
# removed when the command ends (also when it fails or is interrupted). The
# command finds the server through LUMBRA_TEST_PG, a connection string.
#
# The server refuses to run as root; as root the cluster belongs to the
# "postgres" account that Debian's postgresql package creates.
set -euo pipefail
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "with_postgres.sh: no PostgreSQL server installed" >&2; exit 1; }
run_as=()
owner=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
    owner=postgres
    id -u "$owner" >/dev/null 2>&1 || { echo "with_postgres.sh: no account $owner" >&2; exit 1; }
    run_as=(runuser -u "$owner" --)
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/lumbra-pg-XXXXXX")
chown "$owner" "$dir"
chmod 711 "$dir"  # the unprivileged tests reach the socket, not the data
stop() {
    "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT TERM
"${run_as[@]}" "$bindir/initdb" -D "$dir/data" -U "$owner" --auth=trust -E UTF8 --no-sync \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
"${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -o \
    "-c listen_addresses='' -k $dir -c fsync=off -c max_connections=40" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
# Should this script be killed outright (a test's time-out), a watcher in a
# session of its own still stops the server and removes the folder.
setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
    [ -d "$2/data" ] && $3 "$4/pg_ctl" -D "$2/data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$2"' watcher "$$" "$dir" "${run_as[*]}" "$bindir" </dev/null >/dev/null 2>&1 &
cat >"$dir/server.sh" <<EOF
#!/usr/bin/env bash
case "\$1" in
    kill) ${run_as[*]} "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 ;;
    start) ${run_as[*]} "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -o \\
        "-c listen_addresses='' -k $dir -c fsync=off -c max_connections=40" start >/dev/null ;;
esac
EOF
chmod 755 "$dir/server.sh"
export LUMBRA_TEST_PG_SERVER="$dir/server.sh"
export LUMBRA_TEST_PG="host=$dir dbname=postgres user=$owner"
status=0
"$@" || status=$?
exit $status
