#!/bin/sh
# The Debian package: built with cpack from this build folder into a folder of its own, it holds
# the client, the devserver, the web engine module, the desktop entry with the URL scheme and
# the icons, and depends on the runtime packages.
#   package_test.sh BUILD-DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/vexa-encoder_*.deb)
fail=0
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/vexa-encoder ./usr/bin/vexa-devserver ./usr/lib/vexa-encoder/libvexa_webengine.so \
         ./usr/share/applications/vexa-encoder.desktop ./usr/share/icons/hicolor/scalable/apps/vexa-encoder.svg \
         ./usr/share/icons/hicolor/256x256/apps/vexa-encoder.png; do
  echo "$contents" | grep -q " $f\$" || { echo "missing: $f"; fail=1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6webenginewidgets6 libavcodec59 libqt6keychain1 libsecret-1-0 gnome-keyring \
         fonts-ipaexfont-gothic; do
  echo "$depends" | grep -q "$p" || { echo "no dependency on $p: $depends"; fail=1; }
done
mkdir "$out/root"
dpkg-deb -x "$deb" "$out/root"
grep -q '^MimeType=x-scheme-handler/vexaencoder;$' "$out/root/usr/share/applications/vexa-encoder.desktop" ||
  { echo "the desktop entry does not handle vexaencoder links"; fail=1; }
grep -q '^Exec=vexa-encoder %u$' "$out/root/usr/share/applications/vexa-encoder.desktop" ||
  { echo "the desktop entry does not pass the link"; fail=1; }
"$out/root/usr/bin/vexa-encoder" --help | grep -q -- '--headless' || { echo "the packaged client does not run"; fail=1; }
exit $fail
