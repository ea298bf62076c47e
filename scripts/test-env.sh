# Sourced by the test, demo and benchmark scripts: a headless, self-contained environment.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QTWEBENGINE_DISABLE_SANDBOX=1
# A build after this still uses the user's own compiler cache, not one in the throwaway home.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nas-ccache}
NAS_TEST_HOME=$(mktemp -d "${TMPDIR:-/tmp}/nas-home.XXXXXX")
# The throwaway home goes when the shell that sourced this ends (after any exit trap it had).
_nas_prev_exit_trap=$(trap -p EXIT)
_nas_prev_exit_trap=$(eval "set -- ${_nas_prev_exit_trap:-x x ''}; printf '%s' \"\$3\"")
trap "${_nas_prev_exit_trap:+${_nas_prev_exit_trap}; }rm -rf '$NAS_TEST_HOME'" EXIT
unset _nas_prev_exit_trap
mkdir -p "$NAS_TEST_HOME/runtime" "$NAS_TEST_HOME/cache" "$NAS_TEST_HOME/config" "$NAS_TEST_HOME/tmp"
chmod 700 "$NAS_TEST_HOME/runtime"
export HOME=$NAS_TEST_HOME
export XDG_RUNTIME_DIR=$NAS_TEST_HOME/runtime
export XDG_CACHE_HOME=$NAS_TEST_HOME/cache
export XDG_CONFIG_HOME=$NAS_TEST_HOME/config
export XDG_DATA_HOME=$NAS_TEST_HOME/data
# What a suite leaves in the temporary folder (a crashed case, a kept log) goes with the home.
export TMPDIR=$NAS_TEST_HOME/tmp
