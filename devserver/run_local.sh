#!/bin/sh
# Runs the client against a local reference server:
#   devserver/run_local.sh [--offer-update] CLIENT [ARGS...]
# On first use it makes a throw-away CA and a server certificate for localhost
# in the run folder (.run/ at the top of the tree, or $ZELVO_RUN_DIR), writes
# client.conf there, starts the server with TLS and the demo accounts, runs
# CLIENT in that folder and stops the server when the client exits.
# The server also answers the client's release check on
# http://127.0.0.1:$ZELVO_RELEASE_PORT (48952 unless set; ./run.sh builds the
# client to ask there): with the client's own version, or with
# --offer-update a newer one, whose download then fails on this machine.
set -eu

offer_update=
while [ $# -gt 0 ]; do
    case $1 in
        --offer-update) offer_update=--release-offer-update; shift ;;
        --) shift; break ;;
        -*) echo "unknown option: $1"; echo "usage: $0 [--offer-update] CLIENT [ARGS...]"; exit 2 ;;
        *) break ;;
    esac
done
release_port=${ZELVO_RELEASE_PORT:-48952}

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
run_dir=${ZELVO_RUN_DIR:-$root/.run}
python=${PYTHON:-python3}

if [ $# -lt 1 ]; then
    echo "usage: $0 [--offer-update] CLIENT [ARGS...]"
    exit 2
fi
client=$1
shift
case $client in
    */*) client=$(cd "$(dirname "$client")" && pwd)/$(basename "$client") ;;
esac

mkdir -p "$run_dir"
run_dir=$(cd "$run_dir" && pwd)
[ -e "$run_dir/.gitignore" ] || echo '*' > "$run_dir/.gitignore"

if [ ! -s "$run_dir/ca.pem" ] || [ ! -s "$run_dir/server.pem" ] || [ ! -s "$run_dir/server.key" ]; then
    "$python" "$here/certs.py" --out "$run_dir" --host localhost
fi
if [ ! -e "$run_dir/sounds" ] && [ ! -L "$run_dir/sounds" ]; then
    ln -s "$root/sounds" "$run_dir/sounds"
fi

server_pid=
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts the server on port $1; succeeds once it listens.
start_server() {
    rm -f "$run_dir/server.port"
    "$python" "$here/zelvo_server.py" --port "$1" \
        --cert "$run_dir/server.pem" --key "$run_dir/server.key" \
        --accounts "$run_dir/accounts.json" --seed "$here/demo_accounts.json" \
        --ready-file "$run_dir/server.port" \
        --release-port "$release_port" $offer_update &
    server_pid=$!
    tries=0
    while [ ! -s "$run_dir/server.port" ]; do
        if ! kill -0 "$server_pid" 2>/dev/null; then
            wait "$server_pid" 2>/dev/null || true
            server_pid=
            return 1
        fi
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ]; then
            echo "The reference server did not start within 30 seconds."
            exit 1
        fi
        sleep 0.05
    done
}

# A server that an earlier run started and that still runs is shared, so a
# second client can join the first one's server; its owner stops it.
running=
if [ -s "$run_dir/server.pid" ] && [ -s "$run_dir/server.port" ] &&
   kill -0 "$(cat "$run_dir/server.pid")" 2>/dev/null; then
    running=$(cat "$run_dir/server.port")
fi
if [ -n "$running" ]; then
    port=$running
    if [ -n "$offer_update" ]; then
        echo "The running server answers the release check as it was started; --offer-update is for the first client."
    fi
else
    # The client's usual port when it is free, else any free port.
    if ! start_server "${ZELVO_PORT:-2005}"; then
        start_server 0 || { echo "The reference server did not start."; exit 1; }
    fi
    port=$(cat "$run_dir/server.port")
    echo "$server_pid" > "$run_dir/server.pid"
fi

cat > "$run_dir/client.conf" <<CONF
[server]
host = localhost
port = $port
cafile = $run_dir/ca.pem
CONF

cd "$run_dir"
if [ -n "$running" ]; then
    # The client runs once per user and home: a second client, for the other
    # demo user, gets a home (and settings) of its own.
    HOME="$run_dir/second-home"
    XDG_CONFIG_HOME="$HOME/.config"
    mkdir -p "$XDG_CONFIG_HOME"
    export HOME XDG_CONFIG_HOME
fi
status=0
"$client" "$@" || status=$?
if [ -z "$running" ]; then
    stop_server
    rm -f "$run_dir/server.pid" "$run_dir/server.port"
fi
exit "$status"
