# Sourced by the scripts that build or run the sanitizer build (build-asan): clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, coverage for the fuzz targets, and run-time
# options under which any report fails the run. CMake reads CC, CXX, CXXFLAGS and LDFLAGS when it
# first configures the folder.
export CC=clang-14 CXX=clang++-14
# The function-type check misfires on coroutine frames (clang 14); everything else stays on.
# fuzzer-no-link gives the fuzz targets the coverage of the code they reach.
export CXXFLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-sanitize=function \
-fno-omit-frame-pointer -fsanitize=fuzzer-no-link"
export LDFLAGS="-fsanitize=address,undefined"
export CMAKE_ARGS="-DNAS_FUZZ=ON"
# Qt, GStreamer and fontconfig keep caches until exit; leak reports would be about them, not us.
# Qt WebEngine frees some of its own objects with a size its allocation did not use (inside its own
# library); that check stays off, every other ASan check is on. scripts/ubsan.supp says why one
# type check is skipped for the standard library's shared_ptr control block.
sanitize_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0:strict_string_checks=1:new_delete_type_mismatch=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$sanitize_root/scripts/ubsan.supp}
ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)}
export ASAN_SYMBOLIZER_PATH
