# Sourced by the sanitizer and fuzzing steps: how the sanitizers report and stop.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# umockdev-wrapper preloads its library ahead of the sanitizer runtime; that order is
# harmless for what it intercepts (device files, sysfs).
export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
