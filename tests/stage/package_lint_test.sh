#!/bin/sh
# The Debian package as a desktop user meets it, checked with Debian's own linters: lintian
# finds no error or warning (but CPack's ldconfig calls, see below), appstreamcli accepts the
# metainfo, whose launchable is the packaged desktop entry; no web address in the package or its
# fields points at a placeholder domain; each manual page lists exactly the options of its program's --help; the
# changelog's newest entry is the package's version.
#   package_lint_test.sh SOURCE-DIR BUILD-DIR
set -eu
source_dir=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/vexa-encoder_*.deb)
fail=0

# CPack calls ldconfig in postinst and postrm for any shared object under /usr/lib; the web
# engine module's folder is not on the loader's path, so the call does nothing there.
if ! lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig "$deb" >"$out/lintian.txt" 2>&1; then
  echo "lintian:"
  grep -v 'running with root privileges' "$out/lintian.txt"
  fail=1
fi

mkdir "$out/root"
dpkg-deb -x "$deb" "$out/root"
share="$out/root/usr/share"
metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
if ! appstreamcli validate --no-net "$metainfo" >"$out/appstream.txt" 2>&1; then
  echo "appstreamcli:"
  cat "$out/appstream.txt"
  fail=1
fi
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ -f "$share/applications/$launchable" ] || { echo "the metainfo launches $launchable, which the package lacks"; fail=1; }
# Addresses for documentation only (RFC 2606, RFC 6761) stand in for a host nobody has: a
# software centre or a user following one reaches nothing.
placeholder='https?://([a-z0-9-]+\.)*(example(\.(com|net|org))?|invalid|test)([:/"<[:space:]]|$)'
dpkg-deb -f "$deb" >"$out/fields.txt"
for file in "$out/fields.txt" $(find "$out/root" -type f \( -name '*.xml' -o -name '*.desktop' \
    -o -name copyright -o -name '*.md' \)) $(find "$out/root" -type f -name '*.gz'); do
  case $file in *.gz) text=$(gzip -dc "$file") ;; *) text=$(cat "$file") ;; esac
  if printf '%s\n' "$text" | grep -Eq "$placeholder"; then
    echo "${file#"$out/root"} points at a placeholder address:"
    printf '%s\n' "$text" | grep -Eo "$placeholder" | sort -u
    fail=1
  fi
done

# The options a manual page describes: the long options in its OPTIONS section.
page_options() {
  gzip -dc "$1" | sed 's/\\-/-/g' | sed -n '/^\.SH OPTIONS/,/^\.SH /p' | grep -o -- '--[a-z][a-z-]*' | sort -u
}
for program in vexa-encoder vexa-devserver; do
  # --help lists every option but itself in the devserver's usage lines.
  { "$out/root/usr/bin/$program" --help | grep -o -- '--[a-z][a-z-]*'; echo --help; } | sort -u >"$out/help-$program"
  page_options "$share/man/man1/$program.1.gz" >"$out/page-$program"
  if ! cmp -s "$out/help-$program" "$out/page-$program"; then
    echo "the manual page of $program and its --help name different options (< --help, > page):"
    diff "$out/help-$program" "$out/page-$program" || true
    fail=1
  fi
done

version=$(dpkg-deb -f "$deb" Version)
newest=$(gzip -dc "$share/doc/vexa-encoder/changelog.gz" | sed -n '1s/^vexa-encoder (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] || { echo "the changelog's newest entry is $newest, the package $version"; fail=1; }
exit $fail
