# Sourced by the test and demo scripts: a headless, self-contained environment.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export QTWEBENGINE_DISABLE_SANDBOX=1
NAS_TEST_HOME=$(mktemp -d /tmp/nas-home.XXXXXX)
mkdir -p "$NAS_TEST_HOME/runtime" "$NAS_TEST_HOME/cache" "$NAS_TEST_HOME/config"
chmod 700 "$NAS_TEST_HOME/runtime"
export HOME=$NAS_TEST_HOME
export XDG_RUNTIME_DIR=$NAS_TEST_HOME/runtime
export XDG_CACHE_HOME=$NAS_TEST_HOME/cache
export XDG_CONFIG_HOME=$NAS_TEST_HOME/config
export XDG_DATA_HOME=$NAS_TEST_HOME/data
