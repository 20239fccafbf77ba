#!/usr/bin/env bash
# Installs the x64 package under wine64 as an administrator would, quietly,
# and checks what it leaves: Trellow.exe and the licence under Program Files,
# the Start menu shortcut, the uninstall entry with its name, publisher and
# version, and the entry's icon. Then uninstalls it and checks that all of it is gone.
# Usage: tests/winpackage/msi_install_test.sh PACKAGE.msi BUILT-Trellow.exe VERSION
# Runs inside a Wine session (scripts/wine-session.sh): WINEPREFIX and
# DISPLAY set. Exits non-zero, saying what is wrong, on the first failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
msi=$(realpath "$1")
built_exe=$2
version=$3

wine_run() {
    scripts/wine-run.sh "$@" </dev/null
}
# A Unix path as Windows programs under Wine see it.
windows_path() {
    printf 'Z:%s' "${1//\//\\}"
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

product_code=$(msiinfo export "$msi" Property | sed -n 's/^ProductCode\t\([^\r]*\).*/\1/p')
[ -n "$product_code" ] || fail "the package has no product code"
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product_code"
product_icon="$WINEPREFIX/drive_c/windows/Installer/$product_code/TrellowIcon.ico"
install_dir="$WINEPREFIX/drive_c/Program Files/Trellow"
# The shortcut: in the Start menu of all users, as Windows puts it for a
# per-machine package; Wine's msiexec puts it in the installing user's.
shortcut_glob="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Trellow.lnk
$WINEPREFIX/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Trellow.lnk"
shortcuts() {
    local IFS=$'\n' pattern
    for pattern in $shortcut_glob; do
        IFS=' '
        compgen -G "$pattern" || true
        IFS=$'\n'
    done
}

# A package of an earlier run (each build has a product code of its own) is
# removed first, so that this run starts from a machine without Trellow.
uninstall_root='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
for code in $(wine_run reg query "$uninstall_root" 2>/dev/null | grep -o '{[0-9A-F-]*}' || true); do
    if wine_run reg query "$uninstall_root\\$code" /v DisplayName 2>/dev/null | grep -q 'Trellow'; then
        wine_run msiexec /x "$code" /qn >/dev/null 2>&1 || true
    fi
done

echo "== msiexec /i $(basename "$msi") /qn"
wine_run msiexec /i "$(windows_path "$msi")" /qn || fail "msiexec /i exited with status $?"
cmp -s "$install_dir/Trellow.exe" "$built_exe" || fail "Program Files\\Trellow\\Trellow.exe is not the built one"
[ -s "$install_dir/LICENSE.txt" ] || fail "the licence is missing"
[ "$(shortcuts | wc -l)" -eq 1 ] || fail "not one Start menu shortcut: $(shortcuts)"
entry=$(wine_run reg query "$uninstall_key" 2>&1) || fail "no uninstall entry $uninstall_key: $entry"
for expected in "DisplayName.*Trellow" "Publisher.*The Trellow developers" \
    "DisplayVersion.*$version"; do
    printf '%s\n' "$entry" | grep -q "$expected" || fail "the uninstall entry lacks $expected: $entry"
done

# The entry's icon (ARPPRODUCTICON) is kept by the installer service.
[ -s "$product_icon" ] || fail "the uninstall entry's icon is missing"

echo "== msiexec /x $(basename "$msi") /qn"
wine_run msiexec /x "$(windows_path "$msi")" /qn || fail "msiexec /x exited with status $?"
[ ! -e "$install_dir/Trellow.exe" ] || fail "Trellow.exe is still there"
[ ! -e "$install_dir" ] || fail "the Program Files\\Trellow folder is still there"
[ -z "$(shortcuts)" ] || fail "the Start menu shortcut is still there: $(shortcuts)"
[ ! -e "$product_icon" ] || fail "the uninstall entry's icon is still there"
if wine_run reg query "$uninstall_key" >/dev/null 2>&1; then
    fail "the uninstall entry is still there"
fi
echo "msi install and uninstall: passed"
