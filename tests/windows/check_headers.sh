#!/usr/bin/env bash
# Checks FootswitchSetup.exe's headers: a 64-bit (PE32+) x86-64 program of the Windows GUI
# subsystem that imports nothing but DLLs which every Windows has, so that it runs without the
# MinGW runtimes, zlib, libpng or libjpeg beside it.
# Usage: check_headers.sh <FootswitchSetup.exe>   (an empty path skips the check)
set -euo pipefail

exe=$1
if [ -z "$exe" ]; then
    echo "SKIP: FOOTSWITCH_WINDOWS_EXE is empty, so there is no Windows program to check"
    exit 77
fi
[ -f "$exe" ] || { echo "FAIL: $exe not found (scripts/build-windows.sh builds it)"; exit 1; }

# Windows' own DLLs that the program may import, in lower case.
declare -A system_dll
for dll in advapi32 comctl32 comdlg32 crypt32 d2d1 dwmapi dwrite dxgi gdi32 imm32 kernel32 \
           msvcrt ole32 oleaut32 opengl32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme \
           version winmm wininet ws2_32 wsock32; do
    system_dll[$dll.dll]=1
done

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
failed=0
fail() { echo "FAIL: $*"; failed=1; }

grep -q 'file format pei-x86-64' <<<"$headers" || fail "not an x86-64 PE file"
grep -Eq '^Magic[[:space:]]+020b' <<<"$headers" || fail "not PE32+ (64-bit)"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not of the Windows GUI subsystem"

imports=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$headers")
[ -n "$imports" ] || fail "no imported DLLs found"
for dll in $imports; do
    if [ -n "${system_dll[$dll]:-}" ]; then
        echo "imports $dll"
    else
        fail "imports $dll, which is not part of Windows"
    fi
done

[ "$failed" = 0 ] && echo "PASS: PE32+ x86-64, GUI subsystem, only Windows DLLs imported"
exit "$failed"
