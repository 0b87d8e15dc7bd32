#!/usr/bin/env bash
# The MSI under Wine: installed quietly, its files, shortcut and "Open with" entry checked; a newer
# version installed over it replaces it; uninstalled, and everything checked gone.
#   msi_install.sh MSI WXS PACKAGE_DIR VERSION   (run by CTest with WINEPREFIX set; VERSION is the
#   project's, which the MSI must carry; wixl makes the newer version from the wxs and
#   PACKAGE_DIR, the folder the MSI was made in)
set -euo pipefail
USER=${USER:-$(id -un)}
msi=$1
wxs=$2
package_dir=$3
version=$4
program_dir="$WINEPREFIX/drive_c/Program Files/Tranchette"
# Per-machine (ALLUSERS=1) the shortcut belongs in the common Start menu; Wine's msiexec puts it
# in the user's, so either is taken.
shortcuts=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tranchette.lnk"
           "$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tranchette.lnk")
shortcut_present() { [ -f "${shortcuts[0]}" ] || [ -f "${shortcuts[1]}" ]; }
open_with='HKLM\Software\Classes\Applications\tranchette.exe\shell\open\command'
fail() { echo "FAIL: $*"; exit 1; }
installed_versions() {
    # One line per installed Tranchette: its version.
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | awk '/^HKEY/ {key=$0} /DisplayName.*Tranchette/ {found[key]=1}
                          /DisplayVersion/ {version[key]=$NF}
                          END {for (k in found) print version[k]}'
}

wine msiexec /i "$(winepath -w "$msi")" /qn || fail "msiexec /i failed"
[ -f "$program_dir/tranchette.exe" ] || fail "tranchette.exe not installed"
[ -f "$program_dir/tranchette-split.exe" ] || fail "tranchette-split.exe not installed"
[ -f "$program_dir/tranchette-split-completion.ps1" ] || fail "tranchette-split-completion.ps1 not installed"
shortcut_present || fail "no Start-menu shortcut at ${shortcuts[*]}"
wine reg query "$open_with" | tr -d '\r' | grep -q 'tranchette.exe" "%1"' || fail "no Open with entry"
wine reg query 'HKLM\Software\Classes\.json\OpenWithList\tranchette.exe' >/dev/null 2>&1 ||
    fail "not offered in the Open with list of .json files"
first=$(installed_versions)
echo "installed: $first"
[ "$first" = "$version" ] || fail "expected version $version installed, got: $first"

# A newer version of the same product (same UpgradeCode) replaces it.
newer_dir=$(mktemp -d)
trap 'rm -rf "$newer_dir"' EXIT
cp -r "$package_dir/." "$newer_dir/"
(cd "$newer_dir" && wixl -a x64 -D Version=99.0.0 -D BinDir=Tranchette -D IconFile=tranchette.ico \
    -o newer.msi "$wxs")
wine msiexec /i "$(winepath -w "$newer_dir/newer.msi")" /qn || fail "upgrade failed"
after=$(installed_versions)
echo "after the upgrade: $after"
[ "$after" = "99.0.0" ] || fail "the upgrade did not replace the older version: $after"
[ -f "$program_dir/tranchette.exe" ] || fail "tranchette.exe gone after the upgrade"

wine msiexec /x "$(winepath -w "$newer_dir/newer.msi")" /qn || fail "msiexec /x failed"
[ ! -e "$program_dir" ] || fail "$program_dir left after uninstalling: $(ls -A "$program_dir")"
shortcut_present && fail "shortcut left after uninstalling"
for key in "$open_with" 'HKLM\Software\Classes\.json\OpenWithList\tranchette.exe' \
    'HKLM\Software\Tranchette'; do
    if wine reg query "$key" >/dev/null 2>&1; then fail "registry key left: $key"; fi
done
[ -z "$(installed_versions)" ] || fail "still listed as installed"
echo "MSI installed, upgraded and removed cleanly"
