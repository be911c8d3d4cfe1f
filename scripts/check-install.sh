#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop and a packager read: the desktop entry,
# the AppStream metainfo, the icon, the manual pages and the bash completion; then makes the Debian package
# and checks its dependencies, that they resolve, and that its programs run.
# Usage: scripts/check-install.sh [BUILD_DIR]   (default build; needs a finished build)
# With CI=true (or SARVENTO_INSTALL_DEB=1) the package is really installed with dpkg, run, and purged again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
id=example.sarvento.Sarvento
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }
# Runs a command that must print nothing at all (errors, warnings and hints alike).
quiet() { local out; out=$("$@" 2>&1) || fail "$* failed: $out"; [ -z "$out" ] || fail "$*: $out"; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml

# The menu entry: valid, its program installed and runnable, its icon in the hicolor theme.
quiet desktop-file-validate "$desktop"
exec_path=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_path" = "$prefix/bin/sarvento" ] || fail "Exec=$exec_path is not the installed program"
[ -x "$exec_path" ] || fail "Exec=$exec_path is not executable"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no ${size}px icon $icon"
done

# The software centre's description, checked with the desktop entry and icon it names: no error or warning
# (infos are allowed: the id's top-level domain is the maker's placeholder "example").
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
report=$(appstreamcli validate-tree --no-net --no-color "$prefix" 2>&1) || fail "appstreamcli: $report"
! grep -E '^ *[EW]: ' <<<"$report" || fail "appstreamcli warns about the installed tree"

# The programs answer --version without a display, and the metainfo's newest release is that version.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/sarvento-cli" --version)
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/sarvento" --version)" = "sarvento ${version#* }" ] \
  || fail "sarvento --version differs from sarvento-cli's ($version)"
newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$version" = "sarvento-cli $newest" ] || fail "newest release $newest in the metainfo, but $version"

# Manual pages render without a warning; every option and command of --help is in sarvento-cli(1).
for page in sarvento sarvento-cli; do
  file=$prefix/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "no manual page $page.1.gz"
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
done
manual=$(MANWIDTH=200 LC_ALL=C man -l "$prefix/share/man/man1/sarvento-cli.1.gz" 2>/dev/null)
help=$("$prefix/bin/sarvento-cli" --help)
missing=()
# Options, then commands ("settings_get": a command's lines start with two blanks, its summary with six).
for word in $(grep -oE '(^|[ [|])--?[a-z][a-z-]*' <<<"$help" | tr -d ' [|' | sort -u) \
            $(awk '/^  [a-z]/ { w = $1; if ($2 ~ /^[a-z]/) w = w "_" $2; print w }' <<<"$help"); do
  grep -qF -- "${word//_/ }" <<<"$manual" || missing+=("${word//_/ }")
done
# A command added without its manual entry is reported, not failed: the page is then brought up to date.
[ ${#missing[@]} -eq 0 ] || echo "check-install: WARNING: sarvento-cli(1) does not describe: ${missing[*]}" >&2

bash -n "$prefix/share/bash-completion/completions/sarvento-cli" || fail "the bash completion does not parse"

# The Debian package: dependencies from dpkg-shlibdeps, resolvable, and programs that run.
cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/deb/sarvento_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libcurl4 libxml2 libqt6keychain1; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/sarvento usr/bin/sarvento-cli "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
            "usr/share/icons/hicolor/scalable/apps/$id.svg" usr/share/man/man1/sarvento-cli.1.gz \
            usr/share/bash-completion/completions/sarvento-cli; do
  grep -q " \./$path\$" <<<"$contents" || fail "the package lacks /$path"
done
apt-get install -s -qq "$deb" >/dev/null || fail "the package's dependencies do not resolve"
dpkg-deb -x "$deb" "$work/root"
grep -qx "Exec=/usr/bin/sarvento" "$work/root/usr/share/applications/$id.desktop" || fail "the package's Exec"
[ "$("$work/root/usr/bin/sarvento-cli" --version)" = "$version" ] || fail "the packaged sarvento-cli does not run"
if [ "${CI:-}" = true ] || [ "${SARVENTO_INSTALL_DEB:-}" = 1 ]; then
  if dpkg-query -W sarvento >/dev/null 2>&1; then
    fail "a sarvento package is installed already: not touching it"
  fi
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -P sarvento >/dev/null; rm -rf "$work"' EXIT
  [ "$(/usr/bin/sarvento-cli --version)" = "$version" ] || fail "the installed sarvento-cli does not run"
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/sarvento --version)" = "sarvento ${version#* }" ] \
    || fail "the installed sarvento does not run"
  echo "check-install: the package installed with dpkg, ran, and is purged again"
fi
echo "check-install: $(basename "$deb") and the installed files pass ($version)"
