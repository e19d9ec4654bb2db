#!/usr/bin/env bash
# Installs every Debian package the build, the run command and the tests need.
# A no-op when all of them are present already; also node-media-server for the interop tests and
# the browser players the devserver's viewer page serves.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config git libglib2.0-dev
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-webengine-dev qt6-positioning-dev
  libqt6positioning6-plugins
  qt6-l10n-tools libqt6opengl6-dev qtkeychain-qt6-dev qt6-svg-dev
  libavcodec-dev libavformat-dev libavdevice-dev libswscale-dev libswresample-dev libavutil-dev
  libx264-dev libspeex-dev libspeexdsp-dev libpugixml-dev nlohmann-json3-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libfmt-dev
  ffmpeg nginx libnginx-mod-rtmp rtmpdump stunnel4 xvfb xauth xdotool
  gnome-keyring libsecret-1-0 libsecret-tools dbus dbus-x11
  fonts-ipaexfont-gothic clang clang-format libclang-rt-14-dev
  valgrind python3 imagemagick procps pulseaudio pulseaudio-utils libasound2-plugins
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  nodejs lintian appstream vde2 nftables gnuplot-nox
  chromium chromium-driver python3-selenium firefox-esr
)
# Debian's npm, unless the machine's nodejs brings its own.
command -v npm >/dev/null || packages+=(npm)

install_node_media_server() {
  # node-media-server, a third-party RTMP server for the interop tests: the versions of the lock
  # file, checked against its hashes, without running install scripts; outside the sources.
  local lock_dir=tests/rtmp_interop/node-media-server dir=build/third_party/node-media-server
  if cmp -s "$lock_dir/package-lock.json" "$dir/package-lock.json" &&
    [ -f "$dir/node_modules/node-media-server/package.json" ]; then
    return 0
  fi
  mkdir -p "$dir"
  cp "$lock_dir/package.json" "$lock_dir/package-lock.json" "$dir/"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
}

install_players() {
  # hls.js and mpegts.js for the viewer page, served by the devserver itself (no CDN): the
  # versions of the lock file, checked against its hashes, without running install scripts.
  local lock_dir=devserver/viewer/players dir=build/third_party/players
  if cmp -s "$lock_dir/package-lock.json" "$dir/package-lock.json" &&
    [ -f "$dir/node_modules/mpegts.js/dist/mpegts.js" ]; then
    return 0
  fi
  mkdir -p "$dir"
  cp "$lock_dir/package.json" "$lock_dir/package-lock.json" "$dir/"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
}

provide_verified_librtmp() {
  # librtmp is the only third-party RTMPE client here (rtmpdump, GStreamer's rtmpsrc). Where the
  # installed librtmp.so.1 differs from its package, the tests run those programs on an unpacked
  # copy of the same package version instead, checked against dpkg's sums; the machine's own
  # file is left alone.
  local dir=build/third_party/librtmp version arch sum path tmp
  dpkg -V librtmp1 2>/dev/null | grep -q 'librtmp\.so' || return 0
  version=$(dpkg-query -W -f='${Version}' librtmp1)
  arch=$(dpkg --print-architecture)
  read -r sum path < <(grep '/librtmp\.so\.1$' "/var/lib/dpkg/info/librtmp1:$arch.md5sums")
  if [ -f "$dir/$path" ] && [ "$(md5sum <"$dir/$path" | cut -d' ' -f1)" = "$sum" ]; then
    return 0
  fi
  echo "librtmp1: the installed library differs from its package; unpacking a verified copy" >&2
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && apt-get download -qq "librtmp1=$version" 2>/dev/null); then
    $SUDO apt-get update -qq
    (cd "$tmp" && apt-get download -qq "librtmp1=$version")
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  dpkg-deb -x "$tmp"/librtmp1_*.deb "$dir"
  rm -rf "$tmp"
  if [ "$(md5sum <"$dir/$path" | cut -d' ' -f1)" != "$sum" ]; then
    echo "librtmp1: the downloaded package does not match dpkg's sums" >&2
    rm -rf "$dir"
    return 1
  fi
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_node_media_server
  install_players
  provide_verified_librtmp
  exit 0
fi

echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
install_node_media_server
install_players
provide_verified_librtmp
