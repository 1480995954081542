#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package (cpack --preset package) and checks it with lintian; installs it with dpkg
# into an empty root, builds and runs consumers against the installed files through pkg-config and the
# CMake package, runs the installed pytest plugin and Node.js module, and checks that purging it leaves
# nothing; then does the same with apt-get in a clean Debian chroot made by debootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps lintian pkg-config gcc readelf; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is missing (Debian packages dpkg-dev, lintian)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cmake --preset package >/dev/null
cmake --build --preset package -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
rm -f build/package/vantor-mock_*.deb
cpack --preset package >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
arch=$(dpkg --print-architecture)
multiarch=$(gcc -print-multiarch)
deb=build/package/vantor-mock_${version}_${arch}.deb
test -f "$deb" || fail "cpack made no $deb"
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Suggests

echo "== lintian"
# Every tag that stays is overridden in cmake/debian/lintian-overrides, with the reason.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" 2>&1 | grep -v 'root privileges' || true
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >/dev/null 2>&1 ||
  fail "lintian reports tags"

echo "== Depends: exactly the packages of the libraries the shipped programs need"
dpkg-deb -x "$deb" "$work/unpacked"
needed=$(find "$work/unpacked" -type f \( -name '*.so' -o -path '*/bin/*' \) -exec readelf -d {} + |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
owner() { dpkg -S "/lib/$multiarch/$1" 2>/dev/null || dpkg -S "/usr/lib/$multiarch/$1"; }
# libcrypto is not linked: the modules load it when a token of one's own first needs it.
loaded=libcrypto.so.3
expected=$(for lib in $needed $loaded; do owner "$lib"; done | sed 's/:.*//' | sort -u | tr '\n' ' ')
actual=$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u | tr '\n' ' ')
echo "needed: $(tr '\n' ' ' <<<"$needed" | sed 's/ $//'); loaded: $loaded; packages: $expected"
[ "$expected" = "$actual" ] || fail "Depends names '$actual', the libraries need '$expected'"
# apt resolves the package's Depends against this system's Debian archive as apt-get install would.
apt-get install --simulate --no-install-recommends "./$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get cannot install $deb"; }

echo "== dpkg --install into an empty root"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The root holds no libc: its Depends were checked against this system above.
# The root has no shell either: the package's scripts run outside it (they honour DPKG_ROOT).
dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless --install "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg cannot install $deb"; }
(cd "$root" && find . -path ./var -prune -o -type f -print | sort) >"$work/files"
for file in usr/lib/$multiarch/pkcs11/vantor-mock.so usr/lib/$multiarch/pkcs11/vantor-mock-3.so \
  usr/lib/$multiarch/pkcs11/vantor-mock-no-slots.so \
  usr/lib/$multiarch/libvantor-mock.a usr/lib/$multiarch/libvantor-support.a \
  usr/lib/$multiarch/pkgconfig/vantor-mock.pc usr/lib/$multiarch/cmake/VantorMock/VantorMockConfig.cmake \
  usr/include/vantor-mock/pkcs11.h usr/include/vantor-mock/mock.h usr/bin/vantor-mock-ctl \
  usr/share/man/man7/vantor-mock.7.gz usr/share/vantor-mock/constants.json \
  usr/share/doc/vantor-mock/copyright usr/share/doc/vantor-mock/changelog.gz \
  usr/share/doc/vantor-mock/examples/walkthrough.c usr/share/doc/vantor-mock/examples/consumer/consumer.c \
  usr/share/doc/vantor-mock/README.md usr/share/doc/vantor-mock/docs/guide/faults.md \
  usr/share/doc/vantor-mock/docs/guide/reference/environment.md \
  usr/lib/python3/dist-packages/pytest_vantor_mock/__init__.py \
  usr/share/vantor-mock/go/vantormock/go.mod usr/share/vantor-mock/go/vantormock/installed.go usr/share/nodejs/vantor-mock/package.json; do
  grep -qx "./$file" "$work/files" || fail "not installed: /$file"
done
echo "$(wc -l <"$work/files") files installed"

echo "== a consumer built through pkg-config"
export PKG_CONFIG_LIBDIR=$root/usr/lib/$multiarch/pkgconfig
module=$(pkg-config --variable=module vantor-mock)
[ "$module" = "/usr/lib/$multiarch/pkcs11/vantor-mock.so" ] || fail "pkg-config names the module $module"
test -f "$root$module" || fail "no module at $root$module"
echo "module: $module"
module3=$(pkg-config --variable=module3 vantor-mock)
[ "$module3" = "/usr/lib/$multiarch/pkcs11/vantor-mock-3.so" ] || fail "pkg-config names the 3.0 module $module3"
test -f "$root$module3" || fail "no 3.0 module at $root$module3"
exports=$(nm -D --defined-only "$root$module3" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "C_GetFunctionList C_GetInterface C_GetInterfaceList " ] || fail "the 3.0 module exports $exports"
# The root's files as the compiler sees them: pkg-config's paths under the root.
read -ra cflags <<<"$(PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags vantor-mock)"
read -ra libs <<<"$(PKG_CONFIG_SYSROOT_DIR=$root pkg-config --libs vantor-mock)"
gcc -o "$work/pc-consumer" examples/consumer/consumer.c "${cflags[@]}" -DVANTOR_MOCK_MODULE="\"$root$module\"" "${libs[@]}"
"$work/pc-consumer"
# The consumer found the root's header and library, not a copy elsewhere.
gcc -M examples/consumer/consumer.c "${cflags[@]}" |
  grep -q "$root/usr/include/vantor-mock/mock.h" || fail "the consumer did not use the installed header"

echo "== a consumer built through find_package(VantorMock)"
cmake -S examples/consumer -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" | tail -n 1

if /usr/bin/python3 -c 'import PyKCS11, pytest' 2>/dev/null; then
  echo "== the installed pytest plugin finds the module installed beside it"
  mkdir "$work/suite"
  cat >"$work/suite/test_installed.py" <<'EOF'
import os

def test_the_installed_module(vantor_module, vantor_token):
    assert vantor_module == os.environ["ROOT_MODULE"]
    assert vantor_token.getInfo().manufacturerID.startswith("MOCK MANUFACTURER")
EOF
  # python3 leaves its compiled copy of the plugin in the root, as it would under /usr: the purge must take it.
  (cd "$work/suite" && env -u VANTOR_MOCK_MODULE -u PYTHONDONTWRITEBYTECODE ROOT_MODULE="$root$module" PYTHONPATH="$root/usr/lib/python3/dist-packages" \
    PKG_CONFIG_LIBDIR=/nonexistent /usr/bin/python3 -m pytest -q -p no:cacheprovider -p pytest_vantor_mock test_installed.py)
  test -d "$root/usr/lib/python3/dist-packages/pytest_vantor_mock/__pycache__" || fail "python3 wrote no compiled copy"
fi

if command -v node >/dev/null; then
  echo "== the installed Node.js module finds the module installed beside it"
  found=$(env -u VANTOR_MOCK_MODULE PKG_CONFIG_LIBDIR=/nonexistent \
    node -e 'console.log(require(process.argv[1]).findModule())' "$root/usr/share/nodejs/vantor-mock")
  [ "$found" = "$root$module" ] || fail "the Node.js module found $found"
fi
grep -q "installedModule = \"$module\"" "$root/usr/share/vantor-mock/go/vantormock/installed.go" ||
  fail "the Go package does not name $module"

echo "== dpkg --purge leaves nothing"
dpkg --root="$root" --log=/dev/null --force-script-chrootless --purge vantor-mock >/dev/null
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "left behind after purge: $left"
# dpkg keeps only its own database's format file.
held=$(find "$root/var/lib/dpkg/info" -mindepth 1 -maxdepth 1 ! -name format -printf '%f\n')
[ -z "$held" ] || fail "dpkg still holds: $held"

# A clean Debian of this machine's release, made by debootstrap from Debian's mirror: apt installs the
# package with its Depends, Debian's own python3 finds the plugin, and a purge leaves nothing.
# VANTOR_PACKAGE_CHROOT=0 leaves this part out (no mirror to reach).
if [ "${VANTOR_PACKAGE_CHROOT:-1}" = 0 ]; then
  echo "== a clean Debian chroot: left out (VANTOR_PACKAGE_CHROOT=0)"
else
  command -v debootstrap >/dev/null || fail "debootstrap is missing (Debian package debootstrap)"
  [ "$(id -u)" -eq 0 ] || fail "the chroot check runs as root (or set VANTOR_PACKAGE_CHROOT=0)"
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=${VANTOR_DEBIAN_MIRROR:-http://deb.debian.org/debian}
  echo "== apt-get install into a clean Debian $release chroot (debootstrap from $mirror)"
  chroot=$work/chroot
  debootstrap --variant=minbase "$release" "$chroot" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap failed (VANTOR_PACKAGE_CHROOT=0 leaves the chroot out)"; }
  in_chroot() { chroot "$chroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
  # The control socket is bound through /proc/self/fd, as on any running system.
  mount -t proc proc "$chroot/proc"
  trap 'umount "$chroot/proc" 2>/dev/null || true; rm -rf "$work"' EXIT
  apt_in_chroot() {
    in_chroot apt-get "$@" >>"$work/apt-chroot.log" 2>&1 || { tail -n 20 "$work/apt-chroot.log" >&2; fail "apt-get $* failed in the chroot"; }
  }
  cp "$deb" examples/consumer/consumer.c "$chroot/tmp/"
  apt_in_chroot update -qq
  # shellcheck disable=SC2016 # dpkg-query's own format, not the shell's
  in_chroot dpkg-query -W -f='${Package}\n' | sort >"$work/before"
  apt_in_chroot install -y -qq --no-install-recommends "/tmp/$(basename "$deb")"
  # shellcheck disable=SC2016 # dpkg-query's own format, not the shell's
  in_chroot dpkg-query -W -f='${Package}\n' | sort >"$work/after"
  # apt brought the package and, where a minimal Debian lacks it, the libcrypto it loads; nothing else.
  added=$(comm -13 "$work/before" "$work/after" | tr '\n' ' ')
  [ "$added" = "vantor-mock " ] || [ "$added" = "libssl3 vantor-mock " ] || fail "installing the package brought in: $added"
  in_chroot dpkg -L vantor-mock >"$work/listed"
  apt_in_chroot install -y -qq --no-install-recommends pkg-config gcc libc6-dev python3-pykcs11 python3-pytest
  module=$(in_chroot pkg-config --variable=module vantor-mock)
  in_chroot test -f "$module" || fail "pkg-config names $module, which the package did not install"
  echo "module: $module"
  # shellcheck disable=SC2016 # expanded by the chroot's shell, against the chroot's pkg-config
  in_chroot sh -c 'gcc -o /tmp/consumer /tmp/consumer.c $(pkg-config --cflags vantor-mock) \
    -DVANTOR_MOCK_MODULE="\"$(pkg-config --variable=module vantor-mock)\"" $(pkg-config --libs vantor-mock) && /tmp/consumer' |
    tail -n 1
  printf '%s\n' 'def test_the_installed_module(vantor_module, vantor_token, vantor_constants):' \
    '    assert vantor_token.getSlotList() == [vantor_constants["MOCK_SLOT_ONE_ID"], vantor_constants["MOCK_SLOT_TWO_ID"]]' \
    >"$chroot/tmp/test_installed.py"
  # Debian's python3 finds the plugin where the package put it, and writes its compiled copy there.
  in_chroot sh -c 'cd /tmp && python3 -m pytest -q -p no:cacheprovider -p pytest_vantor_mock test_installed.py' | tail -n 1
  in_chroot test -d /usr/lib/python3/dist-packages/pytest_vantor_mock/__pycache__ || fail "python3 wrote no compiled copy"
  apt_in_chroot purge -y -qq vantor-mock
  while read -r path; do
    [ "$path" = /. ] && continue
    # Directories that other packages share stay; nothing of the package's own does.
    if [ -e "$chroot$path" ] && ! in_chroot dpkg -S "$path" >/dev/null 2>&1; then
      fail "left behind after apt-get purge: $path"
    fi
  done <"$work/listed"
  [ ! -e "$chroot/usr/lib/python3/dist-packages/pytest_vantor_mock" ] || fail "the plugin's compiled copies stayed"
  umount "$chroot/proc"
  rm -rf "$chroot"
fi

echo "package check passed: $deb"
