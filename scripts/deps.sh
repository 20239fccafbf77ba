#!/usr/bin/env bash
# Installs the Debian packages that are missing, and nothing when all are
# present. Source this file, then call: trellow_need_packages PKG...
trellow_need_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing missing Debian packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    # With their recommended packages, as the tested machines have them (Wine
    # and Qt name some of what they need at run time only as recommendations).
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# What every Linux build needs: compiler, build tools, test and benchmark
# libraries, Qt 6 for the desktop application and the Qt timer backend,
# and for the eBPF process source clang (the BPF target), bpftool (the
# skeleton) and libbpf with what its pkg-config file names (libelf, zlib);
# libsystemd for reading journals (trellow-cli --from), and
# systemd-journal-remote, which makes the journal files its tests read.
TRELLOW_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev
    libbenchmark-dev python3 qt6-base-dev libgl-dev clang-format
    clang bpftool libbpf-dev libelf-dev zlib1g-dev libsystemd-dev systemd-journal-remote)

# What the packaging and its checks need: the Debian package tools and
# lintian, the manual page, AppStream, desktop entry and systemd unit
# checkers, unshare for the journal tests' private namespaces, and the
# fleet test's collector and uploader.
TRELLOW_PACKAGE_PACKAGES=(dpkg-dev lintian mandoc groff-base man-db appstream
    desktop-file-utils systemd util-linux systemd-journal-remote curl)

# What the Windows builds and their tests under wine64 need
# (scripts/test-windows.sh; python3 runs scripts/wine-watch.py).
TRELLOW_WINDOWS_PACKAGES=(cmake ninja-build googletest
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine64 fonts-wine xvfb xauth xdotool python3)

# What makes the Windows installers and the zip (scripts/package-windows.sh):
# wixl and its msitools companions, zip.
TRELLOW_WINDOWS_PACKAGING_PACKAGES=(wixl msitools zip)
