#!/usr/bin/env bash
# The installed tree and the Debian package of a finished build:
#   - cmake --install into a scratch DESTDIR, under a prefix of its own: the
#     installed render tool composes an installed demo picture from the run
#     folder the desktop entry starts the viewer in; the desktop entry and the
#     AppStream data pass their validators with neither error nor warning and
#     declare the picture types the viewer opens; icons, man pages and the
#     copyright file (Debian's machine-readable format) are in place; the
#     desktop entry names the program by its full path (the prefix's bin is
#     not on PATH), takes files and names the window class;
#   - cpack -G DEB: the package's dependencies and recommendations, its exact
#     file list, and a desktop entry that names the program as /usr/bin has it;
#   - both made under umask 077: every folder is 0755 all the same, and the
#     programs are hardened (stack protector, PIE, relocations bound at start
#     and read-only).
#   install_test.sh BUILD_DIR VERSION INFLATE
# INFLATE is isal or zlib: the library the build inflates PNG image data
# with (the package depends on ISA-L's only when it is isal).
set -euo pipefail

(($# == 3)) || { echo "usage: $0 BUILD_DIR VERSION INFLATE" >&2; exit 2; }
build=$(realpath "$1")
version=$2
inflate=$3
readonly id=org.seethrough.Seethrough
readonly sizes='16 24 32 48 64 128 256'

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The files every install holds, under the prefix, without the leading "/".
expected_files() {
  local prefix=$1 size name
  for name in seethrough seethrough-render seethrough-demo; do
    echo "$prefix/bin/$name"
    echo "$prefix/share/man/man1/$name.1.gz"
  done
  echo "$prefix/share/applications/$id.desktop"
  echo "$prefix/share/metainfo/$id.metainfo.xml"
  echo "$prefix/share/doc/seethrough/copyright"
  for size in $sizes; do
    echo "$prefix/share/icons/hicolor/${size}x$size/apps/seethrough.png"
  done
  # The demo pictures, as their generator lists them.
  "$build/bin/seethrough-demo" --describe | sed -n 's/^| `\([^`]*\)` |.*/\1/p' |
    while read -r name; do echo "$prefix/share/seethrough/Images/$name"; done
}

desktop_value() { sed -n "s/^$2=//p" "$1"; }

# The picture types the viewer opens, as the desktop entry declares them.
readonly mime_types='image/bmp;image/png;image/gif;image/vnd.microsoft.icon;image/x-icon;'

# A copyright file in Debian's machine-readable format: the format line
# first, then a paragraph for every file with its copyright and licence.
check_copyright() {
  local file=$1
  [[ -f $file ]] || { fail "no copyright file $file"; return; }
  [[ $(head -n 1 "$file") == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] ||
    fail "$file: not in the machine-readable format (first line: $(head -n 1 "$file"))"
  awk -v RS= '/(^|\n)Files: \*(\n|$)/ && /\nCopyright: [^\n]+/ && /\nLicense: [^\n]+/ { found = 1 }
              END { exit !found }' "$file" ||
    fail "$file: no paragraph giving every file its Copyright and License"
}

# The programs' hardening, as readelf shows it.
check_hardened() {
  local program=$1 dynamic segments symbols
  dynamic=$(readelf -dW "$program")
  segments=$(readelf -lW "$program")
  symbols=$(readelf --dyn-syms -W "$program")
  grep -Eq '\(FLAGS_1\).*\<NOW\>' <<<"$dynamic" || fail "$program: relocations not bound at start (no BIND_NOW)"
  grep -Eq '\(FLAGS_1\).*\<PIE\>' <<<"$dynamic" || fail "$program: not position-independent"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$program: no read-only relocations (GNU_RELRO)"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program: no stack protector"
}

# Folders at and under a path whose mode is not 0755.
folders_not_0755() { find "$1" -type d ! -perm 0755 -printf '%m %P\n'; }

# Whoever installs may have a strict umask: what is installed is still for all.
umask 077

echo "== cmake --install into a scratch DESTDIR"
root=$scratch/root
prefix=/opt/seethrough-test
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; exit 1; }

diff <(expected_files "${prefix#/}" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort) >&2 ||
  fail "the installed files differ from the expected ones (< expected, > installed)"
[[ -d $root$prefix/share/seethrough/run ]] || fail "no empty run folder beside the demo pictures"
strict=$(folders_not_0755 "$root$prefix")
[[ -z $strict ]] || fail "installed folders not 0755 under umask 077: $strict"
for name in seethrough seethrough-render seethrough-demo; do
  check_hardened "$root$prefix/bin/$name"
done

desktop=$root$prefix/share/applications/$id.desktop
# desktop-file-validate fails only on errors; its warnings count here too.
validated=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate rejects $id.desktop: $validated"
! grep -Eq ': (error|warning):' <<<"$validated" || fail "desktop-file-validate warns of $id.desktop: $validated"
metainfo=$root$prefix/share/metainfo/$id.metainfo.xml
# --strict: anything above a pedantic hint fails.
appstreamcli validate --no-net --strict "$metainfo" >&2 || fail "appstreamcli rejects $id.metainfo.xml"
for type in ${mime_types//;/ }; do
  grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the AppStream data does not provide $type"
done
check_copyright "$root$prefix/share/doc/seethrough/copyright"
grep -Eq "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"/>" "$metainfo" ||
  fail "the AppStream data has no release $version"
[[ $(desktop_value "$desktop" Name) == seethrough ]] || fail "desktop entry: Name"
# Under /opt the prefix's bin is not on PATH: Exec names the program by its
# full path, which is the installed viewer, and passes it the files opened.
exec_line=$(desktop_value "$desktop" Exec)
[[ $exec_line == "$prefix/bin/seethrough %F" ]] || fail "desktop entry: Exec is '$exec_line'"
[[ -x $root${exec_line% %F} ]] || fail "desktop entry: Exec names no installed program"
[[ $(desktop_value "$desktop" MimeType) == "$mime_types" ]] ||
  fail "desktop entry: MimeType is '$(desktop_value "$desktop" MimeType)'"
[[ $(desktop_value "$desktop" StartupWMClass) == seethrough ]] || fail "desktop entry: StartupWMClass"
[[ $(desktop_value "$desktop" Icon) == seethrough ]] || fail "desktop entry: Icon"
[[ $(desktop_value "$desktop" Categories) == 'Graphics;Viewer;' ]] || fail "desktop entry: Categories"
[[ -n $(desktop_value "$desktop" Comment) ]] || fail "desktop entry: no Comment"
run=$(desktop_value "$desktop" Path)
[[ $run == "$prefix/share/seethrough/run" ]] || fail "desktop entry: Path is '$run'"

# From the folder the desktop entry starts the viewer in, ../Images/ is the
# demo folder: the installed render tool composes one of its pictures there.
render=$root$prefix/bin/seethrough-render
[[ $("$render" --version) == "seethrough-render $version" ]] || fail "installed seethrough-render --version"
[[ $("$root$prefix/bin/seethrough" --version) == "seethrough $version" ]] || fail "installed seethrough --version"
picture=../Images/bitmap-24bit-magenta-key.bmp
explained=$(cd "$root$run" && "$render" --explain --key "$picture" "$scratch/out.png") ||
  fail "the installed render tool failed on $picture"
[[ $explained == "$picture: 200 × 150 pixels, 24-bit bitmap: colour key (255, 0, 255)" ]] ||
  fail "the installed render tool explained: $explained"
[[ $(head -c 8 "$scratch/out.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
  fail "the installed render tool wrote no PNG"

for name in seethrough seethrough-render seethrough-demo; do
  page=$root$prefix/share/man/man1/$name.1.gz
  text=$(zcat "$page")
  grep -q "^\.TH \"$name\" \"1\"" <<<"$text" || fail "man page $name.1.gz has no title line for $name(1)"
done

echo "== cpack -G DEB"
if ! (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package") \
  >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
  exit 1
fi
deb=$scratch/package/seethrough_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { fail "no package $(basename "$deb")"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
wanted=(qt6-qpa-plugins fonts-ipafont-gothic libqt6widgets6 libqt6gui6 libqt6core6 libspng0 libgif7 zlib1g libstdc++6 libc6)
[[ $inflate == isal ]] && wanted+=(libisal2)
for package in "${wanted[@]}"; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
    fail "the package does not depend on $package: $depends"
done
if [[ $inflate != isal && ", $depends," == *", libisal2"* ]]; then
  fail "the package depends on libisal2 but the build inflates with $inflate: $depends"
fi
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == "qt6-wayland, fonts-liberation, fonts-dejavu-core" ]] ||
  fail "the package recommends: $recommends"
info=$(dpkg-deb -I "$deb")
grep -q '^ Package: seethrough$' <<<"$info" || fail "dpkg-deb -I: not the seethrough package"

listing=$(dpkg-deb -c "$deb")
diff <(expected_files usr | sort) \
  <(grep -v '^d' <<<"$listing" | awk '{print $6}' | sed 's|^\./||' | sort) >&2 ||
  fail "the package's files differ from the expected ones (< expected, > packaged)"
grep -q ' \./usr/share/seethrough/run/$' <<<"$listing" || fail "the package has no run folder"
strict=$(grep '^d' <<<"$listing" | grep -v '^drwxr-xr-x ' || true)
[[ -z $strict ]] || fail "packaged folders not 0755: $strict"
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
for name in seethrough seethrough-render seethrough-demo; do
  check_hardened "$scratch/unpacked/usr/bin/$name"
done
packaged_desktop=$scratch/unpacked/usr/share/applications/$id.desktop
packaged_run=$(desktop_value "$packaged_desktop" Path)
[[ $packaged_run == /usr/share/seethrough/run ]] || fail "the package's desktop entry: Path is '$packaged_run'"
# /usr/bin is on every PATH: the program goes by its name.
[[ $(desktop_value "$packaged_desktop" Exec) == 'seethrough %F' ]] || fail "the package's desktop entry: Exec"
check_copyright "$scratch/unpacked/usr/share/doc/seethrough/copyright"
grep -q '^-rw-r--r-- .* \./usr/share/doc/seethrough/copyright$' <<<"$listing" ||
  fail "the package's copyright file is not 0644"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree and package as expected"
