#!/usr/bin/env bash
# Installs the x64 package under wine64 as an administrator would, quietly,
# over an older version made from the same WiX source, which it must replace,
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
uninstall_root='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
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


# The Trellow products the uninstall entries list: their product codes.
installed_products() {
    local code name
    for code in $(wine_run reg query "$uninstall_root" 2>/dev/null | grep -o '{[0-9A-F-]*}' || true); do
        # Read whole, then matched: grep -q would leave the pipe early.
        name=$(wine_run reg query "$uninstall_root\\$code" /v DisplayName 2>/dev/null || true)
        if [[ $name == *Trellow* ]]; then
            echo "$code"
        fi
    done
}

# A package of an earlier run (each build has a product code of its own) is
# removed first, so that this run starts from a machine without Trellow.
for code in $(installed_products); do
    wine_run msiexec /x "$code" /qn >/dev/null 2>&1 || true
done
[ -z "$(installed_products)" ] || fail "Trellow could not be removed before the test"

# An older version, made here from the same WiX source, is replaced in
# place by the package under test.
older=$(mktemp -d)
trap 'rm -rf "$older"' EXIT
cp "$built_exe" res/trellow.ico "$older/"
cp LICENSE "$older/LICENSE.txt"
(cd "$older" && wixl -a x64 -D Arch=x64 -D Version=0.9.0 -D WebUrl=https://example.org/ \
    -o older.msi "$OLDPWD/packaging/windows/Trellow.wxs")
echo "== msiexec /i an older version (0.9.0) /qn"
wine_run msiexec /i "$(windows_path "$older/older.msi")" /qn || fail "the older package did not install"
older_code=$(installed_products)
[ "$(echo "$older_code" | wc -w)" -eq 1 ] || fail "not one product after the older install: $older_code"
[ "$older_code" != "$product_code" ] || fail "the older package has the same product code"

echo "== msiexec /i $(basename "$msi") /qn"
wine_run msiexec /i "$(windows_path "$msi")" /qn || fail "msiexec /i exited with status $?"
[ "$(installed_products)" = "$product_code" ] ||
    fail "the older version was not replaced: products $(installed_products | tr '\n' ' ')"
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
[ -z "$(installed_products)" ] || fail "a Trellow product is still installed: $(installed_products)"
echo "msi install over an older version, and uninstall: passed"
