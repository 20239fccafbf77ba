#!/usr/bin/env bash
# Builds the Windows packages from the two Windows presets, into
# build/windows-package/:
#   Trellow-VERSION-x86.msi, Trellow-VERSION-x64.msi   installers (wixl, from
#                                                      packaging/windows/Trellow.wxs)
#   Trellow-VERSION-x86.zip, Trellow-VERSION-x64.zip   Trellow.exe with the
#                                                      licence and a short readme
# Installs the Debian packages it is missing; builds what is not built yet.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellow_need_packages "${TRELLOW_WINDOWS_PACKAGES[@]}" "${TRELLOW_WINDOWS_PACKAGING_PACKAGES[@]}"

out=build/windows-package
rm -rf "$out"
mkdir -p "$out"

# The one version and the web address, as CMake has them.
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$2"
}

for arch in x86 x64; do
    preset=windows-$arch
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target Trellow -j "$(nproc)"
    version=$(cache_value CMAKE_PROJECT_VERSION "build/$preset/CMakeCache.txt")
    web_url=$(cache_value TRELLOW_WEB_URL "build/$preset/CMakeCache.txt")

    # wixl takes the files from the folder it runs in.
    stage="$out/stage-$arch"
    mkdir -p "$stage"
    cp "build/$preset/app/win32/Trellow.exe" res/trellow.ico "$stage/"
    # Windows' own editors read CRLF line ends.
    sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
    sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows/README.txt.in >"$stage/README.txt"

    msi="$PWD/$out/Trellow-$version-$arch.msi"
    (cd "$stage" && wixl -a "$arch" -D Arch="$arch" -D Version="$version" -D WebUrl="$web_url" \
        -o "$msi" "$OLDPWD/packaging/windows/Trellow.wxs")
    zip_file="$PWD/$out/Trellow-$version-$arch.zip"
    (cd "$stage" && zip -q -X "$zip_file" Trellow.exe LICENSE.txt README.txt)
    rm -rf "$stage"
    echo "$msi"
    echo "$zip_file"
done
