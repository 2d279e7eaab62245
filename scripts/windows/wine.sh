#!/usr/bin/env bash
# Runs Windows programs under Wine in one prefix of the project.
#   wine.sh up PREFIX                 create the prefix if needed, start its server and services
#   wine.sh run PREFIX PROGRAM ARGS   run a program (brings the prefix up first); CMake's emulator
#   wine.sh down PREFIX               stop the server and everything running in the prefix
# Wine's server and services inherit the standard streams of whoever starts them and keep them
# open, so they are only ever started here with their output sent to PREFIX.log; a program run
# afterwards finds them running and its pipes close when it exits.
set -euo pipefail

cmd=${1:?usage: wine.sh up|run|down PREFIX [PROGRAM ARGS...]}
prefix=${2:?usage: wine.sh up|run|down PREFIX [PROGRAM ARGS...]}
shift 2

export WINEPREFIX
WINEPREFIX=$(realpath -m "$prefix")
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: nothing here needs .NET or the HTML engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# The tests' ffmpeg.exe and ffprobe.exe (scripts/windows/configure.sh puts them there) are on PATH,
# as ffmpeg is on a Linux test machine's.
if [ -d "$WINEPREFIX/drive_c/lumivex-test-tools" ]; then
    export WINEPATH='C:\lumivex-test-tools'"${WINEPATH:+;$WINEPATH}"
fi
log="$WINEPREFIX.log"
# The server outlives its last program by this long, so nothing is left behind for good even
# when "down" is never called.
persist=${LUMIVEX_WINE_PERSIST:-120}

up() {
    mkdir -p "$WINEPREFIX"
    exec 9>"$WINEPREFIX.lock"
    flock 9 # the lock's descriptor is closed for everything started here: the server would hold it
    local started=0
    # Exit status 0 only when no server was running for the prefix.
    if wineserver -p"$persist" >>"$log" 2>&1 </dev/null 9>&-; then
        started=1
    fi
    # The server writes the registry files only now and then, so a marker tells a made prefix.
    if [ ! -f "$WINEPREFIX/.lumivex-ready" ]; then
        echo "wine: creating the prefix $WINEPREFIX" >&2
        wine wineboot --init >>"$log" 2>&1 </dev/null 9>&-
        touch "$WINEPREFIX/.lumivex-ready"
    elif [ $started = 1 ]; then
        wine wineboot >>"$log" 2>&1 </dev/null 9>&-
    fi
    # Windows without a display: the desktop program's windows live on Wine's null driver, on a
    # machine with an X display or without one.
    if [ ! -f "$WINEPREFIX/.lumivex-null-display" ]; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$log" 2>&1 </dev/null 9>&-
        # The desktop that the prefix's first start brought up has the driver of that moment, and
        # without a display no window can be made on it: the prefix starts once more on the null one.
        wineserver -k >>"$log" 2>&1 </dev/null 9>&- || true
        wineserver -w >>"$log" 2>&1 </dev/null 9>&- || true
        wineserver -p"$persist" >>"$log" 2>&1 </dev/null 9>&- || true
        wine wineboot >>"$log" 2>&1 </dev/null 9>&-
        touch "$WINEPREFIX/.lumivex-null-display"
    fi
    exec 9>&-
}

case $cmd in
up) up ;;
run)
    up
    exec wine "$@"
    ;;
down)
    wineserver -k >>"$log" 2>&1 </dev/null || true
    wineserver -w >>"$log" 2>&1 </dev/null || true
    ;;
*)
    echo "wine.sh: unknown command $cmd" >&2
    exit 2
    ;;
esac
