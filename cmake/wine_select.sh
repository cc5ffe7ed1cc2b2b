# Sourced by the scripts that run a Windows program under Wine; sets `wine`, the Wine to run.
# Arguments that begin with --root <folder> <trap-numbers> (and are shifted away) select 32-bit
# Wine from a private root under the i386 emulator (scripts/wine32-root), with the system's
# 64-bit Wine server, and the library that gives the emulator's signal frames their trap numbers
# (tests/trap_numbers) preloaded into every Wine process through the emulator.
wine=wine
if [ "${1:-}" = --root ]; then
    wine=$2/root/usr/lib/wine/wine
    export WINEARCH=win32 WINESERVER=/usr/lib/wine/wineserver64 QEMU_SET_ENV=LD_PRELOAD=$3
    shift 3
fi
