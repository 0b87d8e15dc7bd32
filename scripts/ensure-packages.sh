# Sourced by the scripts in this folder: installs the named Debian packages that are missing.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building the engine, the window and their tests needs.
build_packages=(ca-certificates cmake ninja-build g++ libgtest-dev libcli11-dev qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core python3)
# The package check (cpack -G DEB reads the programs' library dependencies with dpkg-shlibdeps,
# and finds the executables among the package's files with `file`) and the menu entry's check.
build_packages+=(dpkg-dev file desktop-file-utils)
# The bench's smoke test runs the general splits' bench once, which times each job and reads its
# peak memory with /usr/bin/time (the shell's own `time` gives no memory).
build_packages+=(time)
# The decoders of compressed input.
build_packages+=(pkg-config zlib1g-dev libzstd-dev)
