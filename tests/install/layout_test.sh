#!/usr/bin/env bash
# `cmake --install` into a staging root lays the system out as a machine needs it: both
# programs, the device libraries where the calibration program's run path leads, one
# driver description per model that the spooler accepts, a USB rule that udev reads and
# that picks out the maker's printers only, and valid desktop entries with their icons.
# Environment: HALVIK_BUILD_DIR, CMAKE_COMMAND (set by CTest).
set -uo pipefail

work=$(mktemp -d /tmp/halvik-layout-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "note: $*"; }

if ! DESTDIR="$work/stage" "$CMAKE_COMMAND" --install "$HALVIK_BUILD_DIR" --prefix /usr >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
usr="$work/stage/usr"

# Nothing lands outside the prefix: the shared data folder is the package's to make.
outside=$(cd "$work/stage" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "installed outside /usr: $outside"

for program in tecuma lumetra; do
    [ -x "$usr/bin/$program" ] || fail "bin/$program missing or not executable"
done

libraries=(VSP30TProductionAPI VSP30TCTR KTR6HCTR KTR72CCTR ZPM17CTR NMR25CTR LQB40ProductionAPI KTR6CTR)
for library in "${libraries[@]}"; do
    [ -f "$usr/lib/halvik/$library.so" ] || fail "lib/halvik/$library.so missing"
done
# The calibration program loads its library by bare file name; the loader must find it.
runpath=$(readelf -d "$usr/bin/lumetra" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
resolved="${runpath//\$ORIGIN/$usr/bin}"
for library in VSP30TProductionAPI LQB40ProductionAPI; do
    [ -n "$runpath" ] && [ -f "$resolved/$library.so" ] || fail "lumetra's run path '$runpath' does not lead to $library.so"
done

models=(KTR-6 KTR-6H KTR-72C ZPM-17 NMR-25 VSP-30T LQB-40)
count=$(find "$usr/share/ppd/halvik" -name '*.ppd' | wc -l)
[ "$count" -eq ${#models[@]} ] || fail "expected ${#models[@]} driver descriptions, found $count"
for model in "${models[@]}"; do
    ppd="$usr/share/ppd/halvik/halvik-${model,,}.ppd"
    if [ ! -f "$ppd" ]; then
        fail "no driver description for $model"
        continue
    fi
    for key in NickName ModelName; do
        value=$(sed -n "s/^\*$key: \"\(.*\)\"\r\?$/\1/p" "$ppd")
        [ "$value" = "Halvik $model" ] || fail "$model: $key is '$value'"
    done
    grep -q '^\*cupsFilter2: "application/vnd.cups-raw application/vnd.cups-raw 0 -"' "$ppd" ||
        fail "$model: no raw pass-through filter"
    if command -v cupstestppd >/dev/null; then
        cupstestppd -W all -q "$ppd" || { cupstestppd -W all "$ppd" >&2; fail "$model: cupstestppd"; }
    fi
done
command -v cupstestppd >/dev/null || note "cupstestppd not found; descriptions not checked by it"

rule="$usr/lib/udev/rules.d/70-halvik-usb-printers.rules"
[ -f "$rule" ] || fail "udev rule missing"

# udev reads the rule (no complaint about any line of it) and tags for the seat's user
# only a USB device with a printer interface and the maker's name. The devices are
# emulated sysfs entries; the rule is shown to udev through a private mount of its
# local rules folder, and its database goes to a private /run, so the machine's own udev
# set-up is untouched and no run sees another's tags.
device_record() {  # address, manufacturer, interface class/subclass/protocol (6 hex digits)
    cat <<EOF
P: /devices/usb1/1-$1
N: bus/usb/001/00$1
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
E: DEVNAME=/dev/bus/usb/001/00$1
E: BUSNUM=001
E: DEVNUM=00$1
E: MAJOR=189
E: MINOR=$1
A: manufacturer=$2
A: product=VSP-30T
A: serial=U000$1
A: idVendor=1a2b
A: idProduct=0030
A: busnum=1
A: devnum=$1
A: bConfigurationValue=1
H: descriptors=12010002000000402B1A300000010102030109022000010100C0320904000002${3}000705010240000007058202400000
EOF
}
if [ "$(id -u)" -eq 0 ] && command -v udevadm >/dev/null && command -v umockdev-run >/dev/null &&
    [ -d /etc/udev/rules.d ] && unshare --mount mount -t tmpfs none /etc/udev/rules.d 2>/dev/null; then
    # address | manufacturer | interface class, subclass, protocol | tagged for the seat
    cases=("2|Halvik|070102|uaccess" "3|Halvik Corporation|070101|uaccess" "4|Othermaker|070102|-" "5|Halvik|FF0000|-")
    for entry in "${cases[@]}"; do
        IFS='|' read -r address maker interface expected <<<"$entry"
        device_record "$address" "$maker" "$interface" >"$work/device$address.umockdev"
        unshare --mount sh -c 'mount -t tmpfs none /etc/udev/rules.d && mount -t tmpfs none /run &&
            cp "$1" /etc/udev/rules.d/ &&
            umockdev-run -d "$2" -- udevadm test --action=add "/sys/devices/usb1/1-$3"' \
            sh "$rule" "$work/device$address.umockdev" "$address" >"$work/udev$address.log" 2>&1
        if ! grep -q '^Reading rules file: /etc/udev/rules.d/70-halvik-usb-printers.rules' "$work/udev$address.log"; then
            cat "$work/udev$address.log" >&2
            fail "udevadm did not read the rule"
            continue
        fi
        if grep -q '^/etc/udev/rules.d/70-halvik-usb-printers.rules' "$work/udev$address.log"; then
            grep '^/etc/udev/rules.d/70-halvik-usb-printers.rules' "$work/udev$address.log" >&2
            fail "udevadm complains about the rule"
        fi
        tags=$(sed -n 's/^TAGS=//p' "$work/udev$address.log")
        if [ "$expected" = uaccess ]; then
            [[ "$tags" == *:uaccess:* ]] || fail "$maker device with interface $interface not given to the seat (tags '$tags')"
        else
            [[ "$tags" != *:uaccess:* ]] || fail "$maker device with interface $interface given to the seat"
        fi
    done
else
    note "udev rule not checked with udevadm (needs root, udevadm, umockdev-run and mount namespaces)"
fi

for entry in tecuma lumetra; do
    desktop="$usr/share/applications/$entry.desktop"
    if [ ! -f "$desktop" ]; then
        fail "$entry.desktop missing"
        continue
    fi
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || fail "$entry.desktop does not validate"
    fi
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$usr/bin/$exec" ] || fail "$entry.desktop starts '$exec', which is not installed"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry.desktop: icon '$icon' not installed"
done
command -v desktop-file-validate >/dev/null || note "desktop-file-validate not found; entries not validated"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "layout ok"
