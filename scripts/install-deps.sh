#!/usr/bin/env bash
# Installs every Debian package the build, the run command and the tests need.
# A no-op when all of them are present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-webengine-dev qt6-positioning-dev
  libqt6positioning6-plugins
  qt6-l10n-tools libqt6opengl6-dev qtkeychain-qt6-dev qt6-svg-dev
  libavcodec-dev libavformat-dev libavdevice-dev libswscale-dev libswresample-dev libavutil-dev
  libx264-dev libspeex-dev libspeexdsp-dev libpugixml-dev nlohmann-json3-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libfmt-dev
  ffmpeg nginx libnginx-mod-rtmp rtmpdump xvfb xauth
  gnome-keyring libsecret-1-0 libsecret-tools dbus dbus-x11
  fonts-ipaexfont-gothic clang clang-format libclang-rt-14-dev
  valgrind python3 imagemagick procps pulseaudio pulseaudio-utils libasound2-plugins
  lintian appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
